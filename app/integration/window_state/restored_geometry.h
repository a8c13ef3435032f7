// Where and how large a remembered window comes back: its size converted from the DPI it was
// taken at to the DPI of the monitor it lands on, and never larger than that monitor's work
// area unless its minimum size is.
#pragma once

#include <cstdint>
#include <vector>

#include "shell/shell.h"

namespace vorna::integration {

// 96 x a scale factor; 0 for a scale that is not one.
std::uint32_t dpi_for_scale(double scale_factor);

// The monitor a rectangle lands on: the one it overlaps most, else the nearest one (as Windows'
// MonitorFromRect picks it); none when there are no monitors.
const shell::Monitor* monitor_for_rect(const std::vector<shell::Monitor>& monitors,
                                       shell::PhysicalPosition origin, shell::PhysicalSize size);

struct RestoredGeometry {
  shell::PhysicalPosition origin;  // outer top-left
  shell::PhysicalSize inner;
};

// A window remembered with this inner size at saved_dpi (0: unknown, taken as the target's),
// coming back at origin on target, whose frame and minimum size at the target's scale are
// given. An axis on which the window fills the work area starts at the work area's edge.
RestoredGeometry fit_restored_window(shell::PhysicalPosition origin, shell::PhysicalSize saved,
                                     std::uint32_t saved_dpi, const shell::Monitor& target,
                                     const shell::WindowFrame& frame);

}  // namespace vorna::integration
