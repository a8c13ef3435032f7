// The task dialog shown when no usable WebView2 runtime is installed.
#pragma once

namespace vorna::shell::win32 {

// Microsoft's WebView2 download page; the dialog's link shows and opens this address.
inline constexpr const wchar_t* WEBVIEW2_DOWNLOAD_PAGE =
    L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/";

// Blocks until the user closes the dialog (OK or Escape). A click on the link hands the
// address to the default handler and leaves the dialog open.
void show_missing_runtime_dialog();

}  // namespace vorna::shell::win32
