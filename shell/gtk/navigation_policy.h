// Navigation and new-window requests of a web view reach the core's handlers.
#pragma once

#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// Connects decide-policy, create and load-failed. Must run before the first load so that the
// start URL passes the navigation handler too.
void connect_navigation_policy(WebKitWebView* view);

// From now until end_hold_of_start_page, the response to the main frame's page is held and a
// failure of its load is kept quiet (the window still waits for its start page).
void hold_start_page(WebKitWebView* view);
// Ends the hold. With `go_on`, a held response is judged and passed on as any other, and the
// result says whether that load is still under way (false: it failed, load afresh); without,
// a held response is refused and the result is false.
bool end_hold_of_start_page(WebKitWebView* view, bool go_on);

}  // namespace vorna::shell::gtk
