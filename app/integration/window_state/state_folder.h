// The per-user folder that holds the window-state file.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vorna::integration {

// Linux: $XDG_CONFIG_HOME (default ~/.config) joined with the identifier.
// Windows: the roaming application-data folder joined with the identifier.
Result<std::filesystem::path> state_folder(std::string_view identifier);

}  // namespace vorna::integration
