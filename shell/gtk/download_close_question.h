// Closing the program's last main window while a download runs asks first: "Unduhan masih
// berjalan." with "Tunggu" (the default: the window stays, the downloads go on) and "Tutup dan
// batalkan" (the downloads are cancelled, their temporaries removed, and the window closes).
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// Called on the window's delete-event. True when the close waits for the user's answer (the
// question is shown, or was already open); false when it may go ahead.
bool ask_before_ending_downloads(GtkWidget* window, WebKitWebView* view);

}  // namespace vorna::shell::gtk
