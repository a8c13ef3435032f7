/*
 * Walks the display's monitors by index and builds one record for each, with full area and work
 * area both scaled; a null display gives an empty list.
 */
#include "shell/gtk/monitors.h"

#include <string>

namespace vorna::shell::gtk {

std::vector<Monitor> display_monitors(GdkDisplay* display) {
  std::vector<Monitor> monitors;
  if (display == nullptr) return monitors;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    if (monitor == nullptr) continue;
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    int scale = gdk_monitor_get_scale_factor(monitor);
    if (scale < 1) scale = 1;
    Monitor m;
    const char* model = gdk_monitor_get_model(monitor);
    // The index tells unnamed monitors apart: the second becomes "monitor 1".
    m.name = model != nullptr ? model : "monitor " + std::to_string(i);
    // At scale 2, a logical 1280 x 720 area at x 1280 becomes 2560 x 1440 at x 2560.
    m.position = {area.x * scale, area.y * scale};
    m.size = {static_cast<std::uint32_t>(area.width * scale),
              static_cast<std::uint32_t>(area.height * scale)};
    m.scale_factor = scale;
    GdkRectangle work;
    gdk_monitor_get_workarea(monitor, &work);
    m.work_position = {work.x * scale, work.y * scale};
    m.work_size = {static_cast<std::uint32_t>(work.width * scale),
                   static_cast<std::uint32_t>(work.height * scale)};
    monitors.push_back(std::move(m));
  }
  return monitors;
}

}  // namespace vorna::shell::gtk
