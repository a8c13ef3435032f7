#include "shell/gtk/icon_pixbuf.h"

#include <cstdint>

namespace vorna::shell::gtk {

GObjectRef<GdkPixbuf> pixbuf_from_icon(const Icon& icon) {
  const std::uint64_t stride = std::uint64_t{icon.width} * 4;
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 ||
      icon.rgba.size() != stride * icon.height) {
    return {};
  }
  GBytes* bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  GdkPixbuf* pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(stride));
  g_bytes_unref(bytes);
  return GObjectRef<GdkPixbuf>::adopt(pixbuf);
}

}  // namespace vorna::shell::gtk
