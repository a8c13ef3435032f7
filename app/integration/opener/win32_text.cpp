/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into errors. Both
 * conversions call the API twice, first for the length and then to fill a string of that length.
 * The two directions differ on failure: widen reports it through os_error, while narrow, which
 * os_error itself uses for the message, returns an empty string.
 */
#include "app/integration/opener/win32_text.h"

namespace vorna::integration::win32 {

Result<std::wstring> widen(std::string_view utf8) {
  if (utf8.find('\0') != std::string_view::npos) {
    return make_error("nul byte found in provided data");
  }
  // MultiByteToWideChar rejects a length of 0, so empty input is answered here instead of becoming
  // an error.
  if (utf8.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  if (size <= 0) return os_error(GetLastError());
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

Error os_error(DWORD code) {
  wchar_t buffer[2048];
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                     buffer, static_cast<DWORD>(sizeof buffer / sizeof buffer[0]), nullptr);
  std::wstring_view message(buffer, length);
  // System messages end in "\r\n" (and some in a full stop and a space).
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.remove_suffix(1);
  }
  // Code 5 gives "Access is denied. (os error 5)" on an English system. The code prints unsigned,
  // so an HRESULT such as 0x80004005 reads 2147500037.
  std::string text = length == 0 ? "Unknown error" : narrow(message);
  return make_error(text + " (os error " + std::to_string(code) + ")");
}

}  // namespace vorna::integration::win32
