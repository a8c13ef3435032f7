// The start line's description of this platform: what support needs to know of the system the
// program runs on. The runtime's own version follows once its environment exists.
#include <windows.h>

#include <string>

#include "shell/win32/system_functions.h"
#include "shell/win32/win32_backend.h"

namespace vorna::shell::win32 {

std::string Win32Backend::describe() const {
  std::string text("Windows");
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  if (auto get = system_functions().rtl_get_version; get != nullptr && get(&version) == 0) {
    text.append(" ")
        .append(std::to_string(version.dwMajorVersion))
        .append(".")
        .append(std::to_string(version.dwMinorVersion))
        .append(".")
        .append(std::to_string(version.dwBuildNumber));
  }
  // The DPI of the primary monitor, as this per-monitor aware process sees it.
  UINT dpi = 96;
  HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
  UINT dpi_y = 0;
  if (auto get = system_functions().get_dpi_for_monitor;
      get == nullptr || FAILED(get(primary, 0, &dpi, &dpi_y))) {
    HDC screen = GetDC(nullptr);
    if (screen != nullptr) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(nullptr, screen);
    }
  }
  return text.append(", DPI ").append(std::to_string(dpi));
}

}  // namespace vorna::shell::win32
