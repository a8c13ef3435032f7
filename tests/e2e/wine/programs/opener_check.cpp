// The system-handler launch with a URL given on the command line (UTF-8 via UTF-16 argv).
#include <windows.h>

#include <cstdio>
#include <string>

#include "app/integration/opener/system_handler.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  const int length = WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, nullptr, 0, nullptr, nullptr);
  std::string url(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, url.data(), length, nullptr, nullptr);
  auto launched = vorna::integration::launch_system_handler(url);
  if (!launched) {
    std::printf("FAIL launch: %s\n", launched.message().c_str());
    return 1;
  }
  std::printf("ok   launched %s\n", url.c_str());
  return 0;
}
