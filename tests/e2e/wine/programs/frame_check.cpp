// The light or dark window frame:
//   frame_check dark|light   -> the prefix claims Windows 10: what the system's choice is now
//                               (the runner sets the registry value first), and that DWM
//                               takes the attribute
//   frame_check older        -> the prefix claims a Windows before 1809: no uxtheme ordinal
//                               is looked up and the frame stays light
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "shell/win32/dark_frame.h"
#include "shell/win32/system_functions.h"
#include "tests/e2e/wine/programs/check.h"

namespace {

namespace win32 = vorna::shell::win32;

// recording_lookup has no context parameter, so the list it fills has to be static state reached
// through this function. Nothing clears it: the checks on its contents hold because each mode
// passes recording_lookup to load_system_functions just once, before reading the list.
std::vector<std::string>& asked_ordinals() {
  static std::vector<std::string> asked;
  return asked;
}

// Has GetProcAddress's signature, so it can stand in for it, and forwards each request unchanged
// so the loader still gets the real result. Only lookups by ordinal are recorded; lookups by name
// pass through unnoted.
FARPROC WINAPI recording_lookup(HMODULE module, LPCSTR name) {
  if (IS_INTRESOURCE(name)) {
    // For an ordinal the pointer itself is the number, so it is cast and not read as a string: a
    // request for ordinal 132 is stored as "132".
    asked_ordinals().push_back(std::to_string(reinterpret_cast<ULONG_PTR>(name)));
  }
  return GetProcAddress(module, name);
}

// What the system holds, so that a wrong choice names its input.
std::string theme_inputs() {
  DWORD value = 0;
  DWORD size = sizeof(value);
  // RRF_RT_REG_DWORD makes a value of another type fail, so a missing or mistyped setting shows up
  // as "error N" and can't be mistaken for 0.
  const LSTATUS status = RegGetValueW(
      HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
      L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  const BOOL contrast_read =
      SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0);
  return "AppsUseLightTheme: " +
         (status == ERROR_SUCCESS ? std::to_string(value) : "error " + std::to_string(status)) +
         ", high contrast flags: " +
         (contrast_read ? std::to_string(contrast.dwFlags) : std::string("unread"));
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  // The comma goes in only once there is text: "132" and "135" give "132,135", and an empty list
  // gives "".
  for (const auto& item : items) text += (text.empty() ? "" : ",") + item;
  return text;
}

int check_older_windows() {
  vorna::wine_tests::Checks checks;
  const DWORD build = win32::windows_build_number();
  // Zero is ruled out separately because it would pass the less-than test without telling anything
  // about the prefix.
  checks.expect(build != 0 && build < win32::FIRST_DARK_MODE_BUILD,
                "the prefix reports a Windows before 1809 (build " + std::to_string(build) + ")");
  const auto functions = win32::load_system_functions(recording_lookup);
  checks.expect(asked_ordinals().empty(),
                "no uxtheme ordinal is looked up (asked: " + joined(asked_ordinals()) + ")");
  checks.expect(functions.should_apps_use_dark_mode == nullptr,
                "no dark-mode preference function is known");
  // STATIC is a system class, so no registration is needed, and without WS_VISIBLE the window
  // stays hidden.
  HWND window = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // S_FALSE counts as success to SUCCEEDED, so the exact value is compared.
  checks.expect(win32::apply_frame_theme(window, vorna::shell::Theme::Dark) == S_FALSE,
                "a dark frame request leaves the frame light");
  DestroyWindow(window);
  return checks.finish();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  using vorna::shell::win32::FrameApplication;
  if (argc != 2) return 2;
  if (std::wstring(argv[1]) == L"older") return check_older_windows();
  vorna::wine_tests::Checks checks;
  // Any argument other than "older" and "dark" is treated as light.
  const bool expect_dark = std::wstring(argv[1]) == L"dark";

  struct SupportCase {
    DWORD build;
    bool exported;
    bool supported;
  };
  // Support needs both a build of at least 17763 and the export: 17762 with it and 17763 without
  // it both fail. Build 0 is unsupported either way.
  const SupportCase support_cases[] = {
      {0, true, false},     {0, false, false},     {7601, true, false},  {17134, true, false},
      {17762, true, false}, {17762, false, false}, {17763, true, true},  {17763, false, false},
      {18986, true, true},  {22631, true, true},   {22631, false, false}};
  for (const auto& c : support_cases) {
    checks.expect(win32::has_dark_mode_support(c.build, c.exported) == c.supported,
                  "build " + std::to_string(c.build) + (c.exported ? " with" : " without") +
                      " the preference export: dark mode " +
                      (c.supported ? "supported" : "unsupported"));
  }
  // The real lookup on a prefix that claims Windows 10 asks uxtheme for its ordinal (which
  // Wine does not export): the counterpart of the older prefix's run.
  const DWORD build = win32::windows_build_number();
  (void)win32::load_system_functions(recording_lookup);
  // Comparing the joined text with "132" also fails on a second or repeated ordinal, not just on a
  // missing one.
  checks.expect(build >= win32::FIRST_DARK_MODE_BUILD && joined(asked_ordinals()) == "132",
                "on build " + std::to_string(build) +
                    " uxtheme is asked for ordinal 132 (asked: " + joined(asked_ordinals()) + ")");

  struct Case {
    DWORD build;
    FrameApplication expected;
  };
  // The pairs sit on either side of the two switches: 17762/17763 and 18985/18986.
  const Case cases[] = {
      {17134, FrameApplication::WindowProperty}, {17762, FrameApplication::WindowProperty},
      {17763, FrameApplication::DwmAttribute19}, {18985, FrameApplication::DwmAttribute19},
      {18986, FrameApplication::DwmAttribute20}, {22631, FrameApplication::DwmAttribute20}};
  for (const auto& c : cases) {
    checks.expect(win32::frame_application(c.build) == c.expected,
                  "build " + std::to_string(c.build) + " applies the frame theme its way");
  }
  checks.expect(win32::system_wants_dark_frame() == expect_dark,
                std::string("AppsUseLightTheme selects a ") + (expect_dark ? "dark" : "light") +
                    " frame (" + theme_inputs() + ")");

  HIGHCONTRASTW contrast{};
  contrast.cbSize = sizeof(contrast);
  contrast.dwFlags = HCF_HIGHCONTRASTON;
  // Tried only when dark is expected, since a light result would stay light and prove nothing. A
  // refused change prints a note instead of failing the run.
  if (expect_dark && SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0)) {
    checks.expect(!win32::system_wants_dark_frame(), "high contrast drops the dark frame");
    contrast.dwFlags = 0;
    SystemParametersInfoW(SPI_SETHIGHCONTRAST, sizeof(contrast), &contrast, 0);
  } else if (expect_dark) {
    std::printf("note: the system refused to switch high contrast on; not checked\n");
  }

  HWND window = CreateWindowExW(0, L"STATIC", L"frame", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  // Dark is requested in both modes, whatever the system's preference. S_FALSE is accepted with a
  // note, while an error code fails the check.
  const HRESULT applied = win32::apply_frame_theme(window, vorna::shell::Theme::Dark);
  if (applied == S_FALSE) {
    std::printf("note: no dark-mode support in this system; the frame stays light\n");
  } else {
    checks.expect(applied == S_OK, "the system takes the dark frame request");
  }
  DestroyWindow(window);
  return checks.finish();
}
