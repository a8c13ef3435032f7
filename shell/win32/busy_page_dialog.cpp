#include "shell/win32/busy_page_dialog.h"

#include <commctrl.h>

#include <string>

#include "shell/core/unresponsive_reports.h"
#include "shell/win32/system_functions.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {
namespace {

constexpr int WAIT_BUTTON = 100;
constexpr int RELOAD_BUTTON = 101;

HRESULT CALLBACK on_dialog_event(HWND dialog, UINT notification, WPARAM, LPARAM, LONG_PTR data) {
  if (notification == TDN_TIMER) {
    const auto& goes_away = *reinterpret_cast<const std::function<bool()>*>(data);
    if (goes_away()) SendMessageW(dialog, TDM_CLICK_BUTTON, WAIT_BUTTON, 0);
  }
  return S_OK;
}

}  // namespace

bool ask_about_busy_page(HWND owner, const std::function<bool()>& goes_away) {
  const auto task_dialog = system_functions().task_dialog_indirect;
  if (task_dialog == nullptr) return false;
  const std::wstring title = to_wide(BUSY_PAGE_TITLE);
  const std::wstring instruction = to_wide(BUSY_PAGE_INSTRUCTION);
  const std::wstring content = to_wide(BUSY_PAGE_CONTENT);
  const std::wstring wait = to_wide(BUSY_PAGE_WAIT);
  const std::wstring reload = to_wide(BUSY_PAGE_RELOAD);
  const TASKDIALOG_BUTTON buttons[] = {{WAIT_BUTTON, wait.c_str()},
                                       {RELOAD_BUTTON, reload.c_str()}};
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  // Escape and the close box mean "wait" too; the timer lets the question go away by itself.
  config.dwFlags =
      TDF_ALLOW_DIALOG_CANCELLATION | TDF_CALLBACK_TIMER | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.pszWindowTitle = title.c_str();
  config.pszMainIcon = TD_WARNING_ICON;
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.cButtons = 2;
  config.pButtons = buttons;
  config.nDefaultButton = WAIT_BUTTON;
  config.pfCallback = on_dialog_event;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(&goes_away);
  int chosen = 0;
  if (FAILED(task_dialog(&config, &chosen, nullptr, nullptr))) return false;
  return chosen == RELOAD_BUTTON;
}

}  // namespace vorna::shell::win32
