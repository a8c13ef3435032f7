// What a window holds around its web view: the find bar at the top, the download bar at the
// bottom edge, and the browser keys.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// The window's content, shown, with the view in it; `is_main` for a window that is no pop-up.
GtkWidget* create_browser_chrome(GtkWidget* window, WebKitWebView* view, bool is_main);

}  // namespace vorna::shell::gtk
