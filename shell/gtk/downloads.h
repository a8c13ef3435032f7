// Every download a page starts is saved by the program (never by the engine's default path,
// which deletes an existing file of the same name when it cannot create its own): into the
// user's Downloads folder under a safe, unused name, through "<name>.part", shown on the
// download bar of the window the page is in. A failure at any point shows a line, with
// "Coba lagi" where the same address can be fetched again.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// Takes over the downloads of every web view of the context.
void save_downloads_of(WebKitWebContext* context);

// A top-level response the engine cannot show becomes a download (WebKitGTK's own default
// ignores it, and the page seems to do nothing). Returns whether it decided.
bool download_if_unshowable(WebKitResponsePolicyDecision* decision);

// The bar of `window` that shows the downloads of the view's page. Downloads belong to the
// program, not to a window: when a pop-up's window goes, its lines move to a main window's bar
// and its downloads go on. A main window's bar going (the program's end) cancels what still runs.
void set_download_bar(GtkWidget* window, WebKitWebView* view, GtkWidget* bar, bool is_main);

// Whether a download of the view's context still runs.
bool downloads_running(WebKitWebView* view);

// Whether closing `window` (of `view`) ends the program: it is the last main window.
bool ends_the_program(GtkWidget* window, WebKitWebView* view);

// The view's download bar with this run's downloads, the ones closed away included.
void show_downloads_of_this_run(WebKitWebView* view);

// Cancels every running download of the view's context and removes its temporaries.
void cancel_downloads(WebKitWebView* view);

}  // namespace vorna::shell::gtk
