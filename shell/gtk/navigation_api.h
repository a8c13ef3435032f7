// The engine's Navigation API (window.navigation and its cancelable "navigate" event), off by
// default in WebKitGTK 2.50. With it the bridge script judges a navigation the top document
// starts by script before the engine starts it, as it judges plain link clicks.
#pragma once

#include <webkit2/webkit2.h>

namespace vorna::shell::gtk {

// The engine's name of the feature.
inline constexpr const char* NAVIGATION_API_FEATURE = "NavigationAPI";

// Turns the feature on in the view's settings; false when this engine has no such feature
// (the response check then judges scripted navigations alone).
bool enable_navigation_api(WebKitWebView* view);

}  // namespace vorna::shell::gtk
