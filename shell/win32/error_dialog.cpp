/*
 * Converts both texts to wide strings, then shows them in a task dialog or, where that function is
 * absent, joined by a blank line in a message box. The function returns nothing, so the caller
 * learns neither which form was shown nor how it was closed.
 */
#include "shell/win32/error_dialog.h"

#include <commctrl.h>

#include <string>

#include "shell/win32/system_functions.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {

void show_error_dialog(HWND owner, std::string_view main_instruction, std::string_view content) {
  // The dialog configuration holds bare pointers into these strings, so they have to live until
  // task_dialog returns.
  const std::wstring instruction = to_wide(main_instruction);
  const std::wstring text = to_wide(content);
  const auto task_dialog = system_functions().task_dialog_indirect;
  if (task_dialog == nullptr) {
    // Without comctl32 6.0 there is no task dialog; the same words in a message box.
    const std::wstring both = instruction + L"\n\n" + text;
    MessageBoxW(owner, both.c_str(), L"VORNA", MB_OK | MB_ICONERROR);
    return;
  }
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"VORNA";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = text.c_str();
  int button = 0;
  task_dialog(&config, &button, nullptr, nullptr);
}

}  // namespace vorna::shell::win32
