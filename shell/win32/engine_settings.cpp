/*
 * Translates a window configuration entry into web view settings and browser arguments, and
 * decides whether a runtime version is new enough. Each of these is a separate function that keeps
 * no state.
 */
#include "shell/win32/engine_settings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "shell/core/engine_proxy.h"

namespace vorna::shell::win32 {
namespace {

// Reads exactly four numbers separated by dots; after them only the end or a space may follow.
// "120.0.2210.91 beta" gives 120, 0, 2210, 91, while "120.0.2210" and "120.0.2210.91.5" give
// nothing.
std::optional<std::array<std::uint64_t, 4>> parse_version(std::string_view text) {
  std::array<std::uint64_t, 4> parts{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) {
      if (at >= text.size() || text[at] != '.') return std::nullopt;
      ++at;
    }
    const std::size_t start = at;
    std::uint64_t value = 0;
    // Eighteen digits at most keep the value within 64 bits; a nineteenth is left unread and fails
    // the next separator or end check.
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 18) {
      value = value * 10 + static_cast<std::uint64_t>(text[at] - '0');
      ++at;
    }
    if (at == start) return std::nullopt;
    parts[i] = value;
  }
  if (at < text.size() && text[at] != ' ') return std::nullopt;
  return parts;
}

}  // namespace

EngineSettings engine_settings(const WindowConfigEntry& config) {
  EngineSettings settings;
  settings.scripts = !config.javascript_disabled;
  settings.dev_tools = config.devtools;
  settings.zoom_control = config.zoom_hotkeys_enabled;
  settings.pinch_zoom = config.zoom_hotkeys_enabled;
  return settings;
}

std::string browser_arguments(const WindowConfigEntry& config) {
  // The entry's own string replaces everything below, so a configured proxy is not added to it.
  if (config.additional_browser_args) return *config.additional_browser_args;
  std::string arguments = "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection";
  arguments += " --autoplay-policy=no-user-gesture-required";
  if (const auto proxy = engine_proxy(config)) arguments += " --proxy-server=" + *proxy;
  return arguments;
}

bool runtime_version_supported(const std::string& version, const std::string& minimum) {
  const auto have = parse_version(version);
  const auto need = parse_version(minimum);
  return have && need && *have >= *need;
}

}  // namespace vorna::shell::win32
