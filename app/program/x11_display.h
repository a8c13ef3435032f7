// Linux: whether the X display opens, asked of the light X client library (libxcb) so that a
// start without a display ends before the window shell is loaded.
#pragma once

#include "base/result.h"

namespace vorna::program {

// Opens and closes the display named by DISPLAY. Fails with the window shell's own
// description when there is none to open.
Result<void> check_x11_display();

}  // namespace vorna::program
