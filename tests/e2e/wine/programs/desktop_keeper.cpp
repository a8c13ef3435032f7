// Keeps the prefix's desktop in use for the whole test run, as Windows' own shell keeps a real
// desktop: without it, Wine's desktop process ends a moment after the last window of a test
// closes and starts again with the next program's first window. Prints "ready" once its
// (never shown) window exists, then runs until it is killed.
#include <windows.h>

#include <cstdio>

int wmain() {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = DefWindowProcW;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"vorna-test-desktop-keeper";
  RegisterClassW(&window_class);
  if (CreateWindowExW(WS_EX_TOOLWINDOW, window_class.lpszClassName, L"", WS_POPUP, 0, 0, 0, 0,
                      nullptr, nullptr, window_class.hInstance, nullptr) == nullptr) {
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}
