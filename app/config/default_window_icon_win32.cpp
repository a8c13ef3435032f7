/*
 * Loads the program's icon from its own executable at the size the system wants for large icons
 * and turns it into RGBA pixels. load_default_window_icon asks large_icon_size for the size, loads
 * the icon resource, and icon_to_rgba reads its colour and mask bitmaps through a screen device
 * context before icon_from_bitmaps merges them. Small holder structs give each system handle back
 * when its scope ends, on error paths too. Error texts from the inner steps end here: the caller
 * only sees an empty optional.
 */
#include "app/config/default_window_icon.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <vector>

#include "app/config/icon_pixels.h"
#include "base/result.h"

namespace vorna::config {
namespace {

// Resource identifier of the program's icon group.
constexpr WORD ICON_GROUP_ID = 32512;

// Keep one holder per handle: the struct can be copied, and each copy's destructor would destroy
// the same icon.
struct IconHandle {
  HICON handle = nullptr;
  ~IconHandle() {
    if (handle != nullptr) DestroyIcon(handle);
  }
};

struct BitmapHandle {
  HBITMAP handle = nullptr;
  ~BitmapHandle() {
    if (handle != nullptr) DeleteObject(handle);
  }
};

// A device context obtained with GetDC goes back through ReleaseDC, not DeleteDC, and on the
// thread that obtained it.
struct ScreenDc {
  HDC handle = GetDC(nullptr);
  ~ScreenDc() {
    if (handle != nullptr) ReleaseDC(nullptr, handle);
  }
};

// Rows of 32-bit pixels are already aligned to 4 bytes, so the buffer has no padding: 48 x 48 px
// takes 9216 bytes.
Result<std::vector<std::uint8_t>> read_colour_bits(HDC dc, HBITMAP bitmap, LONG width,
                                                   LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // negative: rows top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint8_t> bits(static_cast<std::size_t>(width) * height * 4);
  // GetDIBits returns the number of rows it copied, so anything but the full height counts as
  // failure.
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits.data(), &info, DIB_RGB_COLORS) !=
      height) {
    return make_error("GetDIBits failed for the icon colour bitmap");
  }
  return bits;
}

Result<std::vector<std::uint8_t>> read_mask_bits(HDC dc, HBITMAP bitmap, LONG width, LONG height) {
  // A 1-bit DIB needs room for its two-entry colour table after the header.
  struct {
    BITMAPINFOHEADER header;
    RGBQUAD colours[2];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = width;
  info.header.biHeight = -height;
  info.header.biPlanes = 1;
  info.header.biBitCount = 1;
  info.header.biCompression = BI_RGB;
  // Rows are padded here, unlike in the colour bitmap: 48 px need 6 bytes but take 8, so 48 rows
  // need 384 bytes.
  std::vector<std::uint8_t> bits(mask_stride(static_cast<std::uint32_t>(width)) *
                                 static_cast<std::size_t>(height));
  if (GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), bits.data(),
                reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS) != height) {
    return make_error("GetDIBits failed for the icon mask");
  }
  return bits;
}

Result<shell::Icon> icon_to_rgba(HICON icon) {
  ICONINFO icon_info{};
  if (!GetIconInfo(icon, &icon_info)) return make_error("GetIconInfo failed");
  // GetIconInfo hands us copies of both bitmaps; they are ours to delete on every path.
  BitmapHandle colour{icon_info.hbmColor};
  BitmapHandle mask{icon_info.hbmMask};
  // A monochrome icon has no colour bitmap; its mask bitmap holds two masks stacked at double
  // height, which the code below could not read as one image.
  if (colour.handle == nullptr) return make_error("monochrome icons are not supported");

  BITMAP bitmap{};
  // GetObjectW returns the number of bytes it stored. Width and height must be positive because
  // they are cast to unsigned sizes and the height is negated for top-down rows.
  if (GetObjectW(colour.handle, sizeof(bitmap), &bitmap) != sizeof(bitmap) || bitmap.bmWidth <= 0 ||
      bitmap.bmHeight <= 0) {
    return make_error("cannot read the icon bitmap size");
  }
  const LONG width = bitmap.bmWidth;
  const LONG height = bitmap.bmHeight;

  ScreenDc dc;
  if (dc.handle == nullptr) return make_error("GetDC failed");
  auto colour_bits = read_colour_bits(dc.handle, colour.handle, width, height);
  if (!colour_bits) return colour_bits.error();

  // Without a mask this stays empty, which icon_from_bitmaps accepts as long as the colour bitmap
  // has some alpha.
  std::vector<std::uint8_t> mask_bits;
  if (mask.handle != nullptr) {
    auto read = read_mask_bits(dc.handle, mask.handle, width, height);
    if (!read) return read.error();
    mask_bits = std::move(read.value());
  }
  return icon_from_bitmaps(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                           colour_bits.value(), mask_bits);
}

}  // namespace

// The large-icon size at the system's real scale. The configuration is built before the shell
// makes the process DPI-aware, and an unaware thread is told the 96-DPI size (32 px at 150 %,
// where the window needs 48): ask from a DPI-aware thread context where the system has one.
int large_icon_size() {
  using SetContext = DPI_AWARENESS_CONTEXT(WINAPI*)(DPI_AWARENESS_CONTEXT);
  // Looked up at run time because older Windows versions lack the function; a direct import would
  // keep the program from starting there.
  const auto set_context = reinterpret_cast<SetContext>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetThreadDpiAwarenessContext")));
  // The call returns the earlier context, or null when it fails. Null therefore means that nothing
  // was changed and nothing has to be restored.
  DPI_AWARENESS_CONTEXT previous =
      set_context != nullptr ? set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) : nullptr;
  const int size = GetSystemMetrics(SM_CXICON);
  // Put back at once, so that only the size query runs in the changed context.
  if (previous != nullptr) set_context(previous);
  // GetSystemMetrics reports failure as 0, which would be useless as an icon size.
  return size > 0 ? size : 32;
}

std::optional<shell::Icon> load_default_window_icon() {
  const int size = large_icon_size();
  // Loaded without LR_SHARED, so the icon is ours to destroy. That may happen on return, since the
  // result holds its own copy of the pixels.
  IconHandle icon{
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ICON_GROUP_ID),
                                    IMAGE_ICON, size, size, LR_DEFAULTCOLOR))};
  if (icon.handle == nullptr) return std::nullopt;
  auto rgba = icon_to_rgba(icon.handle);
  if (!rgba) return std::nullopt;
  return std::move(rgba.value());
}

}  // namespace vorna::config
