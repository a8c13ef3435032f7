// The question a window asks when its page keeps not responding: wait, or reload the page.
#pragma once

#include <windows.h>

#include <functional>

namespace vorna::shell::win32 {

// Shows the question owned by owner and returns true when the user chose to reload. Runs its
// own modal loop, so it is called from a task of the main loop, never from inside an engine
// event. goes_away is asked a few times a second; once it says so the question closes as if
// the user chose to wait. Returns false, having asked nothing, without comctl32 6.0.
bool ask_about_busy_page(HWND owner, const std::function<bool()>& goes_away);

}  // namespace vorna::shell::win32
