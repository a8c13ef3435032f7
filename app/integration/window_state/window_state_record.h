// One window's remembered state and the cache of them, independent of any window shell.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace vorna::integration {

struct WindowStateRecord {
  std::uint32_t width = 0;   // inner, physical pixels
  std::uint32_t height = 0;  // inner, physical pixels
  std::int32_t x = 0;        // outer left edge
  std::int32_t y = 0;        // outer top edge
  std::int32_t prev_x = 0;   // x before the last recorded move
  std::int32_t prev_y = 0;   // y before the last recorded move
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool fullscreen = false;
  // The DPI of the window's monitor when width and height were taken (96 x the scale); 0: not
  // known (a file from before it was kept), taken as the DPI of the monitor it comes back on.
  std::uint32_t dpi = 0;

  bool operator==(const WindowStateRecord&) const = default;
  // A record equal to the default one says nothing and counts as none when restoring, at
  // whatever DPI it was taken.
  bool is_default() const {
    WindowStateRecord plain = *this;
    plain.dpi = 0;
    return plain == WindowStateRecord{};
  }
};

// Records by window label.
using WindowStateCache = std::map<std::string, WindowStateRecord, std::less<>>;

}  // namespace vorna::integration
