#include "app/program/x11_display.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>

namespace vorna::program {

Result<void> check_x11_display() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    // The same words as the window shell uses when GTK cannot open the display.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      return Error{"cannot open display: no X11 display (DISPLAY is not set)"};
    }
    return Error{std::string("cannot open display '") + name + "'"};
  }
  XCloseDisplay(display);
  return success();
}

}  // namespace vorna::program
