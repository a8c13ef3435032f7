// The internal origin on WebKitGTK: a custom URI scheme answered by the core's page server.
#pragma once

#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// Registers the scheme on the context, secure and CORS-enabled like an https origin, and
// routes each request to the internal_request hook of the web view that made it.
void register_internal_scheme(WebKitWebContext* context, const char* scheme);

}  // namespace vorna::shell::gtk
