// The icon every window carries unless it sets its own.
#pragma once

#include <optional>

#include "shell/window_config.h"

namespace vorna::config {

// Loads the program's icon as RGBA pixels; nothing when that fails, silently.
std::optional<shell::Icon> load_default_window_icon();

}  // namespace vorna::config
