// A window icon made from RGBA pixels.
#pragma once

#include <windows.h>

#include "shell/window_config.h"

namespace vorna::shell::win32 {

// A new icon handle (DestroyIcon when done), or null when the image is empty or the system
// refuses it.
HICON icon_from_rgba(const Icon& icon);

}  // namespace vorna::shell::win32
