/*
 * Turns an RGBA image into a Windows icon by copying its pixels, reordered to BGRA, into a 32-bit
 * bitmap and pairing that with an all-zero mask. The bitmaps are temporary, and the caller gets
 * only the icon handle.
 */
#include "shell/win32/window_icon.h"

#include <cstring>
#include <span>
#include <vector>

namespace vorna::shell::win32 {

HICON icon_from_rgba(const Icon& icon) {
  const std::size_t pixels = static_cast<std::size_t>(icon.width) * icon.height;
  const std::span<const std::uint8_t> rgba = icon.pixels();
  // The size test keeps the copy loop inside the source: 32 by 32 needs exactly 4096 bytes.
  if (pixels == 0 || rgba.size() != pixels * 4 || icon.width > 4096 || icon.height > 4096) {
    return nullptr;
  }
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = static_cast<LONG>(icon.width);
  header.bV5Height = -static_cast<LONG>(icon.height);  // rows top to bottom
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;

  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, reinterpret_cast<BITMAPINFO*>(&header), DIB_RGB_COLORS,
                                    &bits, nullptr, 0);
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  if (colour == nullptr) return nullptr;
  auto* out = static_cast<std::uint8_t*>(bits);
  for (std::size_t i = 0; i < pixels; ++i) {
    // Red and blue swap places because the masks read a little-endian DWORD: bytes 10 20 30 FF
    // become 30 20 10 FF, which is 0xFF102030.
    out[i * 4 + 0] = rgba[i * 4 + 2];
    out[i * 4 + 1] = rgba[i * 4 + 1];
    out[i * 4 + 2] = rgba[i * 4 + 0];
    out[i * 4 + 3] = rgba[i * 4 + 3];
  }
  // The alpha channel decides transparency; the mask only has to exist.
  std::vector<std::uint8_t> mask_bits(((icon.width + 15) / 16) * 2 * icon.height, 0);
  // Mask rows are padded to 16 bits, so a width of 33 takes 6 bytes.
  HBITMAP mask = CreateBitmap(static_cast<int>(icon.width), static_cast<int>(icon.height), 1, 1,
                              mask_bits.data());
  ICONINFO info{};
  info.fIcon = TRUE;
  info.hbmColor = colour;
  info.hbmMask = mask;
  HICON handle = mask != nullptr ? CreateIconIndirect(&info) : nullptr;
  // CreateIconIndirect copies both bitmaps, so they are deleted whether or not it succeeded.
  DeleteObject(colour);
  if (mask != nullptr) DeleteObject(mask);
  return handle;
}

}  // namespace vorna::shell::win32
