// A window icon for GTK from the shell's RGBA image.
#pragma once

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "shell/gtk/gobject_ref.h"
#include "shell/window_config.h"

namespace vorna::shell::gtk {

// Nothing when the image is empty or its pixel data does not match its size.
GObjectRef<GdkPixbuf> pixbuf_from_icon(const Icon& icon);

}  // namespace vorna::shell::gtk
