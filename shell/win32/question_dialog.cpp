/*
 * Asks a two-button question in a task dialog and turns the result into an Answer. While the
 * dialog is open, its timer calls on_dialog_event, which asks goes_away and presses the first
 * button itself once that holds. The caller therefore cannot tell a question that went away from
 * one answered with the first button.
 */
#include "shell/win32/question_dialog.h"

#include <commctrl.h>

#include <string>

#include "shell/win32/system_functions.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {
namespace {

// Both ids differ from the standard ones such as IDCANCEL (2), so a cancelled dialog is not taken
// for the second button.
constexpr int FIRST_BUTTON = 100;
constexpr int SECOND_BUTTON = 101;

HRESULT CALLBACK on_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  if (notification == TDN_TIMER) {
    // data is the address of the caller's function object, which stays valid because task_dialog
    // returns only after the dialog has closed.
    const auto& goes_away = *reinterpret_cast<const std::function<bool()>*>(data);
    if (goes_away()) SendMessageW(dialog, TDM_CLICK_BUTTON, FIRST_BUTTON, 0);
  }
  return S_OK;
}

}  // namespace

Answer ask_question(HWND owner, const Question& question, const std::function<bool()>& goes_away) {
  const auto task_dialog = system_functions().task_dialog_indirect;
  if (task_dialog == nullptr) return Answer::NotAsked;
  // The configuration and the buttons point into these strings, so they have to live until
  // task_dialog returns.
  const std::wstring title = to_wide(question.title);
  const std::wstring instruction = to_wide(question.instruction);
  const std::wstring content = to_wide(question.content);
  const std::wstring first = to_wide(question.first);
  const std::wstring second = to_wide(question.second);
  const TASKDIALOG_BUTTON buttons[] = {{FIRST_BUTTON, first.c_str()},
                                       {SECOND_BUTTON, second.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  // Escape and the close box mean the first answer too; the timer lets the question go away
  // by itself.
  config.dwFlags =
      TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = FIRST_BUTTON;
  config.pfCallback = on_dialog_event;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&goes_away);
  int chosen = 0;
  if (FAILED(task_dialog(&config, &chosen, nullptr, nullptr))) return Answer::NotAsked;
  // Escape reports IDCANCEL, which is not SECOND_BUTTON and so becomes First.
  return chosen == SECOND_BUTTON ? Answer::Second : Answer::First;
}

}  // namespace vorna::shell::win32
