/*
 * Tells the user that the WebView2 runtime is missing and where to get it. dialog_text builds one
 * wording in two forms, with the address as a link for the task dialog or as plain text for the
 * message box. on_dialog_event opens the link when it is clicked.
 */
#include "shell/win32/missing_runtime_dialog.h"

#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <string>

#include "shell/win32/system_functions.h"

namespace vorna::shell::win32 {
namespace {

std::wstring dialog_text(bool with_link) {
  std::wstring text = L"Could not find the WebView2 Runtime.\n\n";
  text += L"Make sure it is installed or download it from ";
  if (with_link) {
    text += L"<A href=\"";
    text += WEBVIEW2_DOWNLOAD_PAGE;
    text += L"\">";
    text += WEBVIEW2_DOWNLOAD_PAGE;
    text += L"</A>";
  } else {
    text += WEBVIEW2_DOWNLOAD_PAGE;
  }
  text +=
      L"\n\nYou may have it installed on another user account, but it is not available for "
      L"this one.";
  return text;
}

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
  if (notification == TDN_HYPERLINK_CLICKED) {
    // For a link click lparam points to the link's target, which dialog_text set to
    // WEBVIEW2_DOWNLOAD_PAGE.
    const auto* href = reinterpret_cast<const wchar_t*>(lparam);
    ShellExecuteW(nullptr, L"open", href, nullptr, nullptr, SW_SHOWNORMAL);
  }
  return S_OK;
}

}  // namespace

void show_missing_runtime_dialog() {
  const auto task_dialog = system_functions().task_dialog_indirect;
  if (task_dialog == nullptr) {
    // Without comctl32 6.0 there is no task dialog; the same words, without the link.
    const std::wstring text = dialog_text(false);
    MessageBoxW(nullptr, text.c_str(), L"Error", MB_OK | MB_ICONERROR);
    return;
  }
  // The configuration keeps only a pointer to this text, so it has to outlive the task_dialog
  // call.
  const std::wstring text = dialog_text(true);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof(config);
  config.hwndParent = nullptr;
  config.hInstance = nullptr;
  // Without TDF_ENABLE_HYPERLINKS the link markup would appear as literal text and no click would
  // be reported.
  config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
  config.dwCommonButtons = TDCBF_OK_BUTTON;
  config.pszWindowTitle = L"Error";
  config.pszMainIcon = TD_ERROR_ICON;
  config.pszContent = text.c_str();
  config.pfCallback = on_dialog_event;
  int button = 0;
  task_dialog(&config, &button, nullptr, nullptr);
}

}  // namespace vorna::shell::win32
