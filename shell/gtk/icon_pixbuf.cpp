/*
 * Wraps an icon's RGBA bytes in a GdkPixbuf without converting them, once the dimensions and byte
 * count agree.
 */
#include "shell/gtk/icon_pixbuf.h"

#include <cstdint>
#include <span>

namespace vorna::shell::gtk {

GObjectRef<GdkPixbuf> pixbuf_from_icon(const Icon& icon) {
  const std::uint64_t stride = std::uint64_t{icon.width} * 4;
  const std::span<const std::uint8_t> pixels = icon.pixels();
  // The side limit also keeps the int casts below in range: at 4096 wide, a row is 16384 bytes.
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
      pixels.size() != stride * icon.height) {
    return {};
  }
  // Pixels built into the program outlive every pixbuf; others are copied.
  GBytes* bytes = icon.builtin_rgba.empty() ? g_bytes_new(pixels.data(), pixels.size())
                                            : g_bytes_new_static(pixels.data(), pixels.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(stride));
  // The pixbuf holds its own reference to the bytes, so the pixels last as long as it does.
  g_bytes_unref(bytes);
  return GObjectRef<GdkPixbuf>::adopt(pixbuf);
}

}  // namespace vorna::shell::gtk
