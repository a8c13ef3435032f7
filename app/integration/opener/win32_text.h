// UTF-8 <-> UTF-16 and system error texts for the Windows launch files.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <string>
#include <string_view>

#include "base/result.h"

namespace vorna::integration::win32 {

// Invalid UTF-8 becomes U+FFFD; a NUL byte cannot reach a C string and is an error.
Result<std::wstring> widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// "<system message> (os error N)", as the error of a failed Windows call reads.
Error os_error(DWORD code);

}  // namespace vorna::integration::win32
