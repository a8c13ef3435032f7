#include "app/config/default_window_icon.h"

#include "app/icons/mark_pixels.h"

namespace vorna::config {

// Linux executables carry no icon resources: the mark's 256 px image is built into the
// program, already decoded, so that start-up loads no image decoder and copies no pixels.
std::optional<shell::Icon> load_default_window_icon() {
  const icons::MarkPixels mark = icons::mark_pixels();
  shell::Icon icon;
  icon.width = mark.width;
  icon.height = mark.height;
  icon.builtin_rgba = mark.rgba;
  return icon;
}

}  // namespace vorna::config
