/*
 * Settles whether a window's frame is dark and hands the choice to the system in the form the
 * running Windows build understands. apply_frame_theme first checks for support, then settles the
 * theme, asking the system only when the entry names none, and last picks the call by build
 * number. No choice is remembered, so a changed system theme reaches a window only when
 * apply_frame_theme runs for it again.
 */
#include "shell/win32/dark_frame.h"

#include <dwmapi.h>

#include "shell/win32/system_functions.h"

namespace vorna::shell::win32 {
namespace {

bool high_contrast_on() {
  HIGHCONTRASTW contrast{};
  // The call needs the size filled in beforehand; if it fails, high contrast counts as off.
  contrast.cbSize = sizeof(contrast);
  return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof(contrast), &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

}  // namespace

bool has_dark_mode_support(DWORD build, bool preference_exported) {
  return build >= FIRST_DARK_MODE_BUILD && preference_exported;
}

// Both limits are sharp: 17762 still gets the property, 17763 to 18985 get attribute 19, and 18986
// gets attribute 20.
FrameApplication frame_application(DWORD build) {
  if (build <= 17762) return FrameApplication::WindowProperty;
  if (build < 18986) return FrameApplication::DwmAttribute19;
  return FrameApplication::DwmAttribute20;
}

bool system_wants_dark_frame() {
  DWORD value = 1;
  DWORD size = sizeof(value);
  bool dark = false;
  if (RegGetValueW(
          HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
          L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS) {
    // A readable value settles it, 0 for dark and any other number for light; the exported
    // preference is asked only when the read fails.
    dark = value == 0;
  } else if (auto prefers_dark = system_functions().should_apps_use_dark_mode) {
    dark = prefers_dark();
  }
  return dark && !high_contrast_on();
}

HRESULT apply_frame_theme(HWND window, std::optional<Theme> theme) {
  const DWORD build = windows_build_number();
  if (!has_dark_mode_support(build, system_functions().should_apps_use_dark_mode != nullptr)) {
    return S_FALSE;
  }
  // A theme named by the entry is taken as it is; high contrast overrides only the system's
  // choice.
  const bool wants_dark = theme ? *theme == Theme::Dark : system_wants_dark_frame();
  const BOOL dark = wants_dark ? TRUE : FALSE;
  switch (frame_application(build)) {
    case FrameApplication::WindowProperty:
      return SetPropW(window, L"UseImmersiveDarkModeColors",
                      reinterpret_cast<HANDLE>(static_cast<INT_PTR>(dark)))
                 ? S_OK
                 : HRESULT_FROM_WIN32(GetLastError());
    case FrameApplication::DwmAttribute19:
      return DwmSetWindowAttribute(window, DWM_ATTRIBUTE_DARK_MODE_BEFORE_18986, &dark,
                                   sizeof(dark));
    case FrameApplication::DwmAttribute20:
      return DwmSetWindowAttribute(window, DWM_ATTRIBUTE_DARK_MODE, &dark, sizeof(dark));
  }
  return S_FALSE;
}

}  // namespace vorna::shell::win32
