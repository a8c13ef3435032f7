// The question a user's close of the program asks while downloads run: wait, or close and
// cancel them.
#pragma once

#include <windows.h>

#include <functional>

namespace vorna::shell::win32 {

// Shows the question owned by owner and returns true when the user chose to close and cancel.
// Runs its own modal loop. goes_away is asked a few times a second; once it says so (the
// program is ending anyway) the question closes as if the user chose to wait. Returns true,
// having asked nothing, where no question can be shown (no comctl32 6.0).
bool ask_about_running_downloads(HWND owner, const std::function<bool()>& goes_away);

}  // namespace vorna::shell::win32
