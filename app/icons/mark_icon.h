// The program's mark as an image built into it.
#pragma once

#include <optional>
#include <span>

#include "shell/window_config.h"

namespace vorna::icons {

// The mark drawn at 256 x 256 px, as PNG bytes embedded when the program was built.
std::span<const unsigned char> mark_png();

// Decodes PNG bytes to RGBA pixels (4 bytes per pixel, rows top to bottom); nothing when the
// bytes are not a PNG image the decoder can read. Linux only (gdk-pixbuf).
std::optional<shell::Icon> decode_png_rgba(std::span<const unsigned char> png);

}  // namespace vorna::icons
