// The light or dark window frame:
//   frame_check dark|light   -> what the system's choice is now (the runner sets the
//                               registry value first), and that DWM takes the attribute
#include <windows.h>

#include <cstdio>
#include <string>

#include "shell/win32/dark_frame.h"
#include "tests/e2e/wine/programs/check.h"

int wmain(int argc, wchar_t** argv) {
  using vorna::shell::win32::FrameApplication;
  namespace win32 = vorna::shell::win32;
  vorna::wine_tests::Checks checks;
  if (argc != 2) return 2;
  const bool expect_dark = std::wstring(argv[1]) == L"dark";

  struct Case {
    DWORD build;
    FrameApplication expected;
  };
  const Case cases[] = {
      {17134, FrameApplication::WindowProperty}, {17762, FrameApplication::WindowProperty},
      {17763, FrameApplication::DwmAttribute19}, {18985, FrameApplication::DwmAttribute19},
      {18986, FrameApplication::DwmAttribute20}, {22631, FrameApplication::DwmAttribute20}};
  for (const auto& c : cases) {
    checks.expect(win32::frame_application(c.build) == c.expected,
                  "build " + std::to_string(c.build) + " applies the frame theme its way");
  }
  checks.expect(
      win32::system_wants_dark_frame() == expect_dark,
      std::string("AppsUseLightTheme selects a ") + (expect_dark ? "dark" : "light") + " frame");

  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  contrast.dwFlags = HCF_HIGHCONTRASTON;
  if (expect_dark && SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) {
    checks.expect(!win32::system_wants_dark_frame(), "high contrast drops the dark frame");
    contrast.dwFlags = 0;
    SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0);
  } else if (expect_dark) {
    std::printf("note: the system refused to switch high contrast on; not checked\n");
  }

  HWND window = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  const HRESULT applied = win32::apply_frame_theme(window, vorna::shell::Theme::Dark);
  if (applied == S_FALSE) {
    std::printf("note: no dark-mode support in this system; the frame stays light\n");
  } else {
    checks.expect(applied == S_OK, "the system takes the dark frame request");
  }
  DestroyWindow(window);
  return checks.finish();
}
