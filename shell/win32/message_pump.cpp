/*
 * Runs a nested message loop that tests its condition before each wait, so done() is asked again
 * only after a message was dispatched.
 */
#include "shell/win32/message_pump.h"

#include <windows.h>

namespace vorna::shell::win32 {

bool pump_messages_until(const std::function<bool()>& done) {
  MSG message;
  while (!done()) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(message.wParam));
      return false;
    }
    if (got == -1) return false;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return true;
}

}  // namespace vorna::shell::win32
