/*
 * Reads monitor rectangles and DPI, makes the process DPI aware and computes outer window sizes.
 * Newer system functions are preferred where they are available, with older calls as fallback. The
 * DPI lookups form a chain: window_dpi falls back on monitor_dpi, which falls back on the screen's
 * device context and at last on 96. become_dpi_aware has to come first, because Windows may report
 * scaled values to a process that is not aware.
 */
#include "shell/win32/monitors.h"

#include "shell/win32/system_functions.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {
namespace {

constexpr int MDT_EFFECTIVE_DPI_VALUE = 0;
constexpr int PROCESS_PER_MONITOR_DPI_AWARE_VALUE = 2;

BOOL CALLBACK add_monitor(HMONITOR handle, HDC, LPRECT, LPARAM data) {
  auto* monitors = reinterpret_cast<std::vector<Monitor>*>(data);
  MONITORINFOEXW info{};
  info.cbSize = sizeof(info);
  // A monitor that cannot be read is left out; TRUE keeps the enumeration going with the next one.
  if (!GetMonitorInfoW(handle, &info)) return TRUE;
  Monitor monitor;
  monitor.name = to_utf8(info.szDevice);
  monitor.position = {info.rcMonitor.left, info.rcMonitor.top};
  monitor.size = {static_cast<std::uint32_t>(info.rcMonitor.right - info.rcMonitor.left),
                  static_cast<std::uint32_t>(info.rcMonitor.bottom - info.rcMonitor.top)};
  // 96 DPI is scale 1, so a monitor at 144 DPI gets 1.5.
  monitor.scale_factor = monitor_dpi(handle) / 96.0;
  monitor.work_position = {info.rcWork.left, info.rcWork.top};
  monitor.work_size = {static_cast<std::uint32_t>(info.rcWork.right - info.rcWork.left),
                       static_cast<std::uint32_t>(info.rcWork.bottom - info.rcWork.top)};
  monitors->push_back(std::move(monitor));
  return TRUE;
}

}  // namespace

std::vector<Monitor> list_monitors() {
  std::vector<Monitor> monitors;
  // The callback runs before EnumDisplayMonitors returns, so passing the address of the local
  // vector is enough.
  EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

UINT monitor_dpi(HMONITOR monitor) {
  if (auto get_dpi = system_functions().get_dpi_for_monitor) {
    UINT x = 0, y = 0;
    if (SUCCEEDED(get_dpi(monitor, MDT_EFFECTIVE_DPI_VALUE, &x, &y)) && x > 0) return x;
  }
  HDC screen = GetDC(nullptr);
  const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  if (screen != nullptr) ReleaseDC(nullptr, screen);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

UINT window_dpi(HWND window) {
  if (auto get_dpi = system_functions().get_dpi_for_window) {
    // Zero means the window's DPI could not be read; the nearest monitor's DPI stands in for it.
    if (const UINT dpi = get_dpi(window)) return dpi;
  }
  return monitor_dpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

void become_dpi_aware() {
  const DpiAwarenessFunctions functions = load_dpi_awareness_functions();
  // Per-monitor v2 (Windows 10 1703) also scales the frame and dialogs; plain per-monitor
  // (1607) still gives physical pixels and WM_DPICHANGED.
  if (auto set_context = functions.set_process_dpi_awareness_context) {
    // The order runs from the most capable mode down, and the first success ends the search.
    if (set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2) ||
        set_context(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE)) {
      return;
    }
  }
  if (functions.set_process_dpi_awareness != nullptr &&
      SUCCEEDED(functions.set_process_dpi_awareness(PROCESS_PER_MONITOR_DPI_AWARE_VALUE))) {
    return;
  }
  SetProcessDPIAware();
}

SIZE outer_size_for_client(LONG width, LONG height, DWORD style, DWORD ex_style, UINT dpi) {
  // The client area starts at 0,0 and the frame grows outward from it, so left and top can turn
  // negative. With edges at -8 and 808 for a width of 800, the outer width is 816.
  RECT rect{0, 0, width, height};
  if (auto adjust = system_functions().adjust_window_rect_ex_for_dpi) {
    adjust(&rect, style, FALSE, ex_style, dpi);
  } else {
    AdjustWindowRectEx(&rect, style, FALSE, ex_style);
  }
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace vorna::shell::win32
