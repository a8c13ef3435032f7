// Navigation and new-window requests of a web view reach the core's handlers.
#pragma once

#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// Connects decide-policy, create and load-failed. Must run before the first load so that the
// start URL passes the navigation handler too.
void connect_navigation_policy(WebKitWebView* view);

}  // namespace vorna::shell::gtk
