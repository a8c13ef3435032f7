#include "app/config/default_window_icon.h"

#include "app/icons/mark_icon.h"

namespace vorna::config {

// Linux executables carry no icon resources: the mark's 256 px image is built into the
// program instead and decoded here. A failure leaves the desktop's default icon.
std::optional<shell::Icon> load_default_window_icon() {
  return icons::decode_png_rgba(icons::mark_png());
}

}  // namespace vorna::config
