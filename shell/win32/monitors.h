// Monitors and DPI in physical pixels.
#pragma once

#include <windows.h>

#include <vector>

#include "shell/shell.h"

namespace vorna::shell::win32 {

// The system's monitors through EnumDisplayMonitors, in its order: device name, whole-monitor
// rectangle, its work area and scale factor (effective DPI / 96).
std::vector<Monitor> list_monitors();

UINT monitor_dpi(HMONITOR monitor);
UINT window_dpi(HWND window);

// Makes the process per-monitor DPI aware (v2, else v1), so that every size the shell sees is
// physical. Windows fixes the awareness with the process's first window: the program asks
// before anything else, before any window, device context or system metric.
void become_dpi_aware();

// The outer rectangle size for a client size, with the frame of the style at a DPI.
SIZE outer_size_for_client(LONG width, LONG height, DWORD style, DWORD ex_style, UINT dpi);

}  // namespace vorna::shell::win32
