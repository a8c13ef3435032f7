// UTF-8 <-> UTF-16 for the Win32 calls of the shell.
#pragma once

#include <string>
#include <string_view>

namespace vorna::shell::win32 {

// Invalid UTF-8 becomes U+FFFD.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view utf16);

// Takes a string the caller must free with CoTaskMemFree (WebView2 out-parameters): converts
// it and frees it; null gives "".
std::string take_co_task_string(wchar_t* text);

}  // namespace vorna::shell::win32
