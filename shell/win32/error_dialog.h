// The program's own error dialog: a task dialog titled "VORNA" with the error icon, a main
// instruction, the report as its content and one OK button.
#pragma once

#include <windows.h>

#include <string_view>

namespace vorna::shell::win32 {

// Blocks until the user closes the dialog. Never call it inside a WebView2 event handler (the
// dialog runs a loop of its own): post it to the loop. owner may be null.
void show_error_dialog(HWND owner, std::string_view main_instruction, std::string_view content);

}  // namespace vorna::shell::win32
