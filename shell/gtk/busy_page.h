// A window whose page stops responding for a while asks the user whether to wait or to reload
// it, and lets the question go once the page answers again.
#pragma once

#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// For the lifetime of the view.
void ask_about_busy_page(WebKitWebView* view);

}  // namespace vorna::shell::gtk
