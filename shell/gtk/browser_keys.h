// The keys a browser's users have. Taken before the page (a page cannot prevent them): F5 and
// Ctrl+R reload, Ctrl+F5 and Ctrl+Shift+R reload from the network, Alt+Left and Alt+Right and
// the mouse's back and forward buttons go through the history. Taken only when the page left
// them unhandled, so a page that uses them keeps them: Ctrl+F (find bar), F3 and Shift+F3
// (next and previous match), Ctrl+P (the engine's print dialog), Ctrl+J (the download bar with this
// run's downloads) and Escape (closes an open find bar, else stops the main frame's load). Letter
// keys work with any layout of the keymap that has a Latin group.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// `content` is the view's parent in `window`: WebKitGTK hands a key the page left unhandled
// back to GTK, and it then travels from the view up through its parents.
void connect_browser_keys(GtkWidget* window, GtkWidget* content, WebKitWebView* view,
                          GtkWidget* find_bar);

}  // namespace vorna::shell::gtk
