// Start-page choice for the main window.
#pragma once

#include <string_view>

#include "shell/window_config.h"

namespace vorna::probe {

// The built-in offline page, relative to the internal origin.
inline constexpr std::string_view FALLBACK_START_PAGE = "index.html";

// On the setup step's working copy: an unreachable service switches the start page to the
// built-in offline page; a reachable one leaves the entry as it is.
void choose_start_page(shell::WindowConfigEntry& working_copy, bool reachable);

}  // namespace vorna::probe
