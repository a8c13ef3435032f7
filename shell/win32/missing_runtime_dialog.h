// The task dialog shown when no usable WebView2 runtime is installed.
#pragma once

namespace vorna::shell::win32 {

// Microsoft's WebView2 download page; the dialog's link shows and opens this address.
inline constexpr const wchar_t* WEBVIEW2_DOWNLOAD_PAGE =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// The report a start without a runtime ends with, after this dialog told the user.
inline constexpr const char* MISSING_RUNTIME_REPORT = "Could not find the WebView2 Runtime.";

// Blocks until the user closes the dialog (OK or Escape). A click on the link hands the
// address to the default handler and leaves the dialog open.
void show_missing_runtime_dialog();

}  // namespace vorna::shell::win32
