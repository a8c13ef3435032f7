/*
 * Converts text between UTF-8 and UTF-16 in two calls: the first measures, the second fills a
 * string of exactly that length. Lengths are passed explicitly, so the input needs no terminating
 * null. Empty input returns early, because Windows treats a length of 0 as an error.
 */
#include "shell/win32/wide_text.h"

#include <windows.h>

#include <objbase.h>

namespace vorna::shell::win32 {

std::wstring to_wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  // A failed conversion also gives an empty string, so callers cannot tell the two apart.
  if (length <= 0) return {};
  std::wstring result(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), result.data(),
                      length);
  return result;
}

std::string to_utf8(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()),
                                         nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string result(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), result.data(),
                      length, nullptr, nullptr);
  return result;
}

std::string take_co_task_string(wchar_t* text) {
  if (text == nullptr) return {};
  // The result is a copy, so the original can be freed next.
  std::string result = to_utf8(text);
  CoTaskMemFree(text);
  return result;
}

}  // namespace vorna::shell::win32
