/*
 * Decodes PNG bytes held in memory into tightly packed RGBA rows with gdk-pixbuf. decode_png_rgba
 * first has is_complete_png walk the chunks, then feeds the loader, converts the picture to four
 * channels and copies it out. Each failure gives an empty optional without a reason.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstring>

#include "app/icons/mark_icon.h"

namespace vorna::icons {
namespace {

// gdk-pixbuf shows a cut-off PNG as a partly blank image without complaint, so the chunk
// sequence is walked first: signature, then whole chunks up to an IEND that ends the bytes.
bool is_complete_png(std::span<const unsigned char> png) {
  static constexpr unsigned char SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (png.size() < sizeof SIGNATURE || std::memcmp(png.data(), SIGNATURE, sizeof SIGNATURE) != 0) {
    return false;
  }
  std::size_t at = sizeof SIGNATURE;
  // A chunk has at least 12 bytes: length, type and checksum of 4 each. at never passes the end,
  // so the subtraction cannot wrap.
  while (png.size() - at >= 12) {
    // The length is stored most significant byte first and counts only the chunk's data: 0, 0, 0,
    // 13 means 13.
    const std::size_t length = (std::size_t{png[at]} << 24) | (std::size_t{png[at + 1]} << 16) |
                               (std::size_t{png[at + 2]} << 8) | std::size_t{png[at + 3]};
    // Subtracting from what is left, rather than adding to at, keeps a huge length from
    // overflowing.
    if (length > png.size() - at - 12) return false;
    const bool end = std::memcmp(png.data() + at + 4, "IEND", 4) == 0;
    at += 12 + length;
    if (end) return at == png.size();
  }
  return false;
}

}  // namespace

std::optional<shell::Icon> decode_png_rgba(std::span<const unsigned char> png) {
  if (!is_complete_png(png)) return std::nullopt;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return std::nullopt;
  bool loaded = gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr);
  // A loader has to be closed before its last reference goes, and a failed write skips the close
  // above.
  if (!loaded) gdk_pixbuf_loader_close(loader, nullptr);
  GdkPixbuf* decoded = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Every image leaves as 8-bit RGBA, whatever the file stored.
  GdkPixbuf* rgba = decoded != nullptr ? gdk_pixbuf_add_alpha(decoded, FALSE, 0, 0, 0) : nullptr;
  // The loader owns decoded, but gdk_pixbuf_add_alpha made a new image, so rgba outlives the
  // loader and needs its own unref.
  g_object_unref(loader);
  if (rgba == nullptr) return std::nullopt;

  std::optional<shell::Icon> icon;
  if (gdk_pixbuf_get_bits_per_sample(rgba) == 8 && gdk_pixbuf_get_n_channels(rgba) == 4) {
    const int width = gdk_pixbuf_get_width(rgba);
    const int height = gdk_pixbuf_get_height(rgba);
    const int stride = gdk_pixbuf_get_rowstride(rgba);
    const guchar* pixels = gdk_pixbuf_read_pixels(rgba);
    icon.emplace();
    icon->width = static_cast<std::uint32_t>(width);
    icon->height = static_cast<std::uint32_t>(height);
    icon->rgba.resize(static_cast<std::size_t>(width) * height * 4);
    // Source rows may be padded to a stride wider than width * 4, so rows are copied singly and
    // the padding is left behind.
    for (int row = 0; row < height; ++row) {
      std::memcpy(icon->rgba.data() + static_cast<std::size_t>(row) * width * 4,
                  pixels + static_cast<std::size_t>(row) * stride,
                  static_cast<std::size_t>(width) * 4);
    }
  }
  g_object_unref(rgba);
  return icon;
}

}  // namespace vorna::icons
