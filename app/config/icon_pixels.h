// Turns the bitmaps of a Windows icon, read out as device-independent bitmaps, into RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "base/result.h"
#include "shell/window_config.h"

namespace vorna::config {

// Row stride of a 1-bit-per-pixel DIB: rows are padded to 32 bits.
inline std::size_t mask_stride(std::uint32_t width) {
  return ((static_cast<std::size_t>(width) + 31) / 32) * 4;
}

// `colour_bgra`: width*height pixels, 32-bit BGRA, top-down. `mask_bits`: the AND mask as a
// top-down 1-bit DIB (mask_stride(width) bytes per row, most significant bit first).
// When every alpha byte of the colour bitmap is 0 the icon has no alpha channel, and the mask
// decides: bit 0 means opaque, 1 transparent. Otherwise the mask is not read.
Result<shell::Icon> icon_from_bitmaps(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> colour_bgra,
                                      std::span<const std::uint8_t> mask_bits);

}  // namespace vorna::config
