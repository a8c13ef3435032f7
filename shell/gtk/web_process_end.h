// The web processes of a run end with it, by the program's hand. One the program leaves
// behind (hung, or merely slow to go) is ended by its own watchdog some seconds after the
// program, with an error: a crash report on many desktops.
#pragma once

#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// A view of the run, from its creation until its window is destroyed. `configured`: one of
// the program's own windows, not a pop-up (the run ends once the last of those is gone).
void track_web_view(WebKitWebView* view, bool configured);

// The view's window is being destroyed (its page is still there). When it is the last
// configured window, the run is ending: every view's web process is ended first.
void on_web_view_leaving(WebKitWebView* view);

// The run ends: ends the web process of every view still there. Main thread.
void end_web_processes(WebKitWebContext* context);

}  // namespace vorna::shell::gtk
