// The window frame follows the system's light or dark app theme.
#pragma once

#include <windows.h>

#include <optional>

#include "shell/window_config.h"

namespace vorna::shell::win32 {

// DWMWA_USE_IMMERSIVE_DARK_MODE: mingw-w64 does not declare it. Builds before 18986 took the
// undocumented attribute 19 for the same purpose.
inline constexpr DWORD DWM_ATTRIBUTE_DARK_MODE = 20;
inline constexpr DWORD DWM_ATTRIBUTE_DARK_MODE_BEFORE_18986 = 19;

enum class FrameApplication { DwmAttribute19, DwmAttribute20, WindowProperty };

// Dark-mode support for windows: a build from FIRST_DARK_MODE_BUILD on whose uxtheme exports
// the system's dark-mode preference. Without it the frame stays light.
bool has_dark_mode_support(DWORD build, bool preference_exported);

// How the choice is applied on a Windows build. Only builds with dark-mode support get that
// far, so WindowProperty (builds up to 17762) is never used.
FrameApplication frame_application(DWORD build);

// True when the frame should be dark: "AppsUseLightTheme" is 0 (or, when it cannot be read,
// the system prefers dark) and high contrast is off.
bool system_wants_dark_frame();

// Applies the entry's theme, or the system's choice when it names none, to a top-level
// window; returns what DwmSetWindowAttribute answered (S_OK for the window property, S_FALSE
// when the system has no dark-mode support and the frame stays light).
HRESULT apply_frame_theme(HWND window, std::optional<Theme> theme);

}  // namespace vorna::shell::win32
