// Every download a page starts is saved by the program (never by the engine's default path,
// which deletes an existing file of the same name when it cannot create its own): into the
// user's Downloads folder under a safe, unused name, through "<name>.part", shown on the
// download bar of the window the page is in.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// Takes over the downloads of every web view of the context.
void save_downloads_of(WebKitWebContext* context);

// A top-level response the engine cannot show becomes a download (WebKitGTK's own default
// ignores it, and the page seems to do nothing). Returns whether it decided.
bool download_if_unshowable(WebKitResponsePolicyDecision* decision);

// The bar that shows the downloads of the view's page. A download of a view without one (its
// window is gone) is cancelled.
void set_download_bar(WebKitWebView* view, GtkWidget* bar);

}  // namespace vorna::shell::gtk
