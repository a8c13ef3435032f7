// Win32 functions that older Windows versions (or Wine) lack, looked up at run time in one
// place. A missing function is a null pointer; callers fall back.
#pragma once

#include <windows.h>

#include <commctrl.h>

namespace vorna::shell::win32 {

struct SystemFunctions {
  // comctl32 6.0 (through the manifest's side-by-side dependency).
  HRESULT(WINAPI* task_dialog_indirect)(const TASKDIALOGCONFIG*, int*, int*, BOOL*) = nullptr;
  // user32, Windows 10 1607+.
  UINT(WINAPI* get_dpi_for_window)(HWND) = nullptr;
  BOOL(WINAPI* adjust_window_rect_ex_for_dpi)(RECT*, DWORD, BOOL, DWORD, UINT) = nullptr;
  // shcore, Windows 8.1+.
  HRESULT(WINAPI* get_dpi_for_monitor)(HMONITOR, int, UINT*, UINT*) = nullptr;
  // uxtheme ordinal 132, the system's own dark-mode preference. Looked up only on builds from
  // FIRST_DARK_MODE_BUILD on: before that the ordinal is undocumented.
  bool(WINAPI* should_apps_use_dark_mode)() = nullptr;
  // ntdll: the real version, which GetVersionEx hides from programs without a compatibility
  // manifest.
  LONG(WINAPI* rtl_get_version)(OSVERSIONINFOW*) = nullptr;
};

// Windows 10 1809, the first build with dark-mode support for windows.
inline constexpr DWORD FIRST_DARK_MODE_BUILD = 17763;

// Finds one function of a module by name or ordinal: GetProcAddress, or a stand-in that also
// records what was asked for.
using ProcLookup = FARPROC(WINAPI*)(HMODULE, LPCSTR);

// Looks every function up through `look_up`; the modules stay loaded.
SystemFunctions load_system_functions(ProcLookup look_up = GetProcAddress);

// What asking for DPI awareness needs, apart from the rest: it is asked before anything else of
// the process runs, and loading comctl32 or uxtheme first could already read system metrics.
struct DpiAwarenessFunctions {
  // user32, Windows 10 1703+.
  BOOL(WINAPI* set_process_dpi_awareness_context)(HANDLE) = nullptr;
  // shcore, Windows 8.1+.
  HRESULT(WINAPI* set_process_dpi_awareness)(int) = nullptr;
};

DpiAwarenessFunctions load_dpi_awareness_functions(ProcLookup look_up = GetProcAddress);

// load_system_functions(), once per process.
const SystemFunctions& system_functions();

// The Windows build number (0 when unknown).
DWORD windows_build_number();

}  // namespace vorna::shell::win32
