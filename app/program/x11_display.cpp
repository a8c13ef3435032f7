#include "app/program/x11_display.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace vorna::program {

Result<void> check_x11_display() {
  // The connection set-up alone says whether the display opens (the server accepted us).
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool opened = xcb_connection_has_error(connection) == 0;
  // A failed connection is an object of its own too, and is released the same way.
  xcb_disconnect(connection);
  if (!opened) {
    // The same words as the window shell uses when GTK cannot open the display.
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      return Error{"cannot open display: no X11 display (DISPLAY is not set)"};
    }
    return Error{std::string("cannot open display '") + name + "'"};
  }
  return success();
}

}  // namespace vorna::program
