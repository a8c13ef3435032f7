// What the Windows web view runs with, derived from a window configuration entry. Plain
// values, so the table can be checked without the WebView2 runtime.
#pragma once

#include <string>

#include "shell/window_config.h"

namespace vorna::shell::win32 {

// The origin of built-in pages on Windows, and the request filter that sends its requests
// to the shell.
inline constexpr const char* INTERNAL_ORIGIN = "http://vorna.localhost";
inline constexpr const char* INTERNAL_REQUEST_FILTER = "http://vorna.localhost/*";

// The oldest runtime the shell works with.
inline constexpr const char* MINIMUM_RUNTIME_VERSION = "86.0.616.0";

struct EngineSettings {
  bool scripts = true;
  bool web_messages = true;  // the page->host channel
  bool status_bar = false;
  bool dev_tools = false;
  bool default_context_menus = true;
  bool zoom_control = false;
  bool pinch_zoom = false;
  bool swipe_navigation = false;
  bool non_client_regions = true;
  bool operator==(const EngineSettings&) const = default;
};

EngineSettings engine_settings(const WindowConfigEntry& config);

// The additional browser arguments: the entry's own complete string when it has one, else
// the disable-features argument, the autoplay argument and, with a proxy, the proxy argument.
std::string browser_arguments(const WindowConfigEntry& config);

// True when the runtime version text ("120.0.2210.91", possibly followed by a channel name)
// is at least the minimum version. Text that does not start with a version is too old.
bool runtime_version_supported(const std::string& version,
                               const std::string& minimum = MINIMUM_RUNTIME_VERSION);

}  // namespace vorna::shell::win32
