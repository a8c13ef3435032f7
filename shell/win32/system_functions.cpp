/*
 * Finds Win32 functions at run time and hands them out as typed pointers, null where the module or
 * the export is absent. Both loaders send their lookups through one helper built around the given
 * finder, so another finder can replace GetProcAddress. The DPI awareness set is looked up on each
 * call; the general set is cached at first use and also supplies the build number.
 */
#include "shell/win32/system_functions.h"

#include <type_traits>

namespace vorna::shell::win32 {
namespace {

// A module already in the process is reused without a new reference; otherwise only System32 is
// searched, not the program's own folder.
HMODULE system_module(const wchar_t* name) {
  if (HMODULE loaded = GetModuleHandleW(name)) return loaded;
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

DWORD build_number(LONG(WINAPI* get_version)(OSVERSIONINFOW*)) {
  if (get_version == nullptr) return 0;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  // RtlGetVersion returns an NTSTATUS, where 0 is success.
  if (get_version(&info) != 0) return 0;
  return info.dwBuildNumber;
}

// Stores what `find` gives for the name in `function`; nothing when the module is missing.
auto looker(ProcLookup find) {
  return [find](HMODULE module, const char* name, auto& function) {
    if (module == nullptr) return;
    function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(
        reinterpret_cast<void*>(find(module, name)));
  };
}

}  // namespace

DpiAwarenessFunctions load_dpi_awareness_functions(ProcLookup find) {
  auto look_up = looker(find);
  DpiAwarenessFunctions functions;
  look_up(system_module(L"user32.dll"), "SetProcessDpiAwarenessContext",
          functions.set_process_dpi_awareness_context);
  look_up(system_module(L"shcore.dll"), "SetProcessDpiAwareness",
          functions.set_process_dpi_awareness);
  return functions;
}

SystemFunctions load_system_functions(ProcLookup find) {
  auto look_up = looker(find);
  SystemFunctions functions;
  // Plain LoadLibrary: the activation context of the manifest redirects it to comctl32 6.0.
  look_up(LoadLibraryW(L"comctl32.dll"), "TaskDialogIndirect", functions.task_dialog_indirect);
  HMODULE user32 = system_module(L"user32.dll");
  look_up(user32, "GetDpiForWindow", functions.get_dpi_for_window);
  look_up(user32, "AdjustWindowRectExForDpi", functions.adjust_window_rect_ex_for_dpi);
  HMODULE shcore = system_module(L"shcore.dll");
  look_up(shcore, "GetDpiForMonitor", functions.get_dpi_for_monitor);
  look_up(system_module(L"ntdll.dll"), "RtlGetVersion", functions.rtl_get_version);
  // An unknown build counts as 0 and fails this test too, so the pointer stays null, as on build
  // 17134.
  if (build_number(functions.rtl_get_version) >= FIRST_DARK_MODE_BUILD) {
    look_up(system_module(L"uxtheme.dll"), MAKEINTRESOURCEA(132),
            functions.should_apps_use_dark_mode);
  }
  return functions;
}

const SystemFunctions& system_functions() {
  // C++ initialises this once, even when several threads arrive together.
  static const SystemFunctions functions = load_system_functions();
  return functions;
}

DWORD windows_build_number() {
  return build_number(system_functions().rtl_get_version);
}

}  // namespace vorna::shell::win32
