#include "app/config/default_window_icon.h"

namespace vorna::config {

// Linux executables carry no icon resources; windows keep the desktop's default icon.
std::optional<shell::Icon> load_default_window_icon() {
  return std::nullopt;
}

}  // namespace vorna::config
