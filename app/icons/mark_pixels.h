// The program's mark as RGBA pixels, decoded from its PNG image when the program was built, so
// that no image decoder is loaded at start-up.
#pragma once

#include <cstdint>
#include <span>

namespace vorna::icons {

struct MarkPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const unsigned char> rgba;  // 4 bytes per pixel, rows top to bottom, not premultiplied
};

// The mark drawn at 256 x 256 px.
MarkPixels mark_pixels();

}  // namespace vorna::icons
