// The display's monitors in physical pixels.
#pragma once

#include <gdk/gdk.h>

#include <vector>

#include "shell/shell.h"

namespace vorna::shell::gtk {

// Every monitor of the display with its whole area (not the work area), GDK's logical
// geometry multiplied by the monitor's scale factor.
std::vector<Monitor> display_monitors(GdkDisplay* display);

}  // namespace vorna::shell::gtk
