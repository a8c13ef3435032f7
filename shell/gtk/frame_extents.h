// The size of the frame the window manager puts around a window, also before its first map.
#pragma once

#include <gtk/gtk.h>

#include <optional>

#include "shell/shell.h"

namespace vorna::shell::gtk {

// Left + right and top + bottom of the frame in physical pixels. A window not yet mapped is
// realised and the window manager asked (_NET_REQUEST_FRAME_EXTENTS), with a bounded wait for
// its answer; nothing when there is no answer or the display is not X11.
std::optional<PhysicalSize> window_frame_extents(GtkWidget* window);

}  // namespace vorna::shell::gtk
