/*
 * Merges an icon's colour and mask bitmaps into RGBA in up to two passes. The first swaps blue and
 * red and notes whether any pixel has a non-zero alpha; only if none has does the second pass set
 * alpha from the mask.
 */
#include "app/config/icon_pixels.h"

namespace vorna::config {

Result<shell::Icon> icon_from_bitmaps(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> colour_bgra,
                                      std::span<const std::uint8_t> mask_bits) {
  if (width == 0 || height == 0) return make_error("icon has no pixels");
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  // The exact match keeps every index of the loop below inside the buffer.
  if (colour_bgra.size() != pixels * 4) return make_error("icon colour bitmap has the wrong size");

  shell::Icon icon;
  icon.width = width;
  icon.height = height;
  icon.rgba.resize(pixels * 4);
  bool any_alpha = false;
  for (std::size_t i = 0; i < pixels; ++i) {
    icon.rgba[i * 4 + 0] = colour_bgra[i * 4 + 2];
    icon.rgba[i * 4 + 1] = colour_bgra[i * 4 + 1];
    icon.rgba[i * 4 + 2] = colour_bgra[i * 4 + 0];
    icon.rgba[i * 4 + 3] = colour_bgra[i * 4 + 3];
    any_alpha = any_alpha || colour_bgra[i * 4 + 3] != 0;
  }
  if (any_alpha) return icon;

  const std::size_t stride = mask_stride(width);
  // Checked only here, so an icon with alpha may come with an empty mask.
  if (mask_bits.size() < stride * height) return make_error("icon mask has the wrong size");
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t byte = mask_bits[y * stride + x / 8];
      // The leftmost pixel is the highest bit: x = 10 lies in byte 1 of its row, shifted right by
      // 5.
      const bool transparent = (byte >> (7 - x % 8)) & 1;
      icon.rgba[(static_cast<std::size_t>(y) * width + x) * 4 + 3] = transparent ? 0 : 255;
    }
  }
  return icon;
}

}  // namespace vorna::config
