// The find bar at the top of a window: a search entry ("Cari di halaman"), the number of
// matches and a close button, over the engine's find controller (case-insensitive, wrapping
// around). Enter and F3 go to the next match, Shift+Enter and Shift+F3 to the previous one;
// Escape or the close button close the bar and remove the highlights. A new page in the main
// frame clears the count; once it has loaded, an open bar searches it.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// A hidden find bar for the view's page.
GtkWidget* create_find_bar(WebKitWebView* view);
// Shows the bar with its entry focused and its text selected.
void open_find_bar(GtkWidget* bar);
// The next (or previous) match of the bar's text; opens the bar when it is closed.
void find_again(GtkWidget* bar, bool backwards);
// Closes the bar when it is open; whether it was.
bool close_find_bar(GtkWidget* bar);

}  // namespace vorna::shell::gtk
