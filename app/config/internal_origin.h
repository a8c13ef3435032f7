// The origin from which the window shell serves the built-in pages.
#pragma once

#include <string_view>

namespace vorna::config {

// Host of the internal origin under the reserved "localhost" domain; the http(s) rule of the
// internal-URL test compares against it on every platform.
inline constexpr std::string_view INTERNAL_ORIGIN_HOST = "vorna.localhost";

// The internal origin as WebView2 serves it on Windows.
inline constexpr std::string_view WINDOWS_INTERNAL_ORIGIN = "http://vorna.localhost";

// WebKitGTK will not let a program serve "http", so Linux serves a custom scheme instead.
inline constexpr std::string_view LINUX_INTERNAL_ORIGIN = "vorna://localhost";

}  // namespace vorna::config
