// What makes a window of the program a pop-up: the page that opened it decides when it shows,
// its size and place (within reason), its title, and when it closes.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// Call on the hidden window that holds the engine's new related view, before the engine gets
// the view. The window is shown when the engine says the page is ready: with the size and
// position the page asked for (window features), else 800 x 600 centred on the monitor of
// `opener`, kept within that monitor's work area. Its title follows the page's; window.close()
// closes it.
void attach_popup_behaviour(GtkWindow* window, WebKitWebView* view, GtkWidget* opener);

}  // namespace vorna::shell::gtk
