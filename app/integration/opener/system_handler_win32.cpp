// The system-handler launch on Windows: ShellExecuteExW, and the file manager for folders.
// win32_text.h brings <windows.h>, which the shell headers need first.
#include "app/integration/opener/win32_text.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/integration/opener/system_handler.h"

namespace vorna::integration {
namespace {

#ifdef _WIN64
static_assert(sizeof(SHELLEXECUTEINFOW) == 112, "SHELLEXECUTEINFOW layout of 64-bit Windows");
#endif

// Metadata that follows links, as a directory reached through a link is still a directory.
bool is_existing_directory(const std::wstring& path) {
  HANDLE handle =
      CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const BOOL ok = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return ok && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

Result<std::wstring> absolute_path(const std::wstring& path) {
  if (path.empty()) return make_error("cannot make an empty path absolute");
  DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return win32::os_error(GetLastError());
  std::wstring absolute(size, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), size, absolute.data(), nullptr);
  if (length == 0 || length >= size) return win32::os_error(GetLastError());
  absolute.resize(length);
  return absolute;
}

Result<void> open_folder(const std::wstring& path) {
  auto absolute = absolute_path(path);
  if (!absolute) return absolute.error();
  // Any state is fine: the call only needs COM on this thread.
  (void)CoInitialize(nullptr);
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(absolute->c_str());
  if (item == nullptr) return win32::os_error(GetLastError());
  PCUITEMID_CHILD items[] = {reinterpret_cast<PCUITEMID_CHILD>(item)};
  const HRESULT result = SHOpenFolderAndSelectItems(item, 1, items, 0);
  ILFree(item);
  if (result != S_OK) return win32::os_error(static_cast<DWORD>(result));
  return success();
}

// Who asks for the launch: the window owning any prompt of the system, and the mask.
struct Caller {
  HWND owner = nullptr;
  ULONG mask = 0;
};

Result<void> shell_execute(const wchar_t* verb, const std::wstring& file,
                           const std::wstring* parameters, Caller caller) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = caller.mask;
  info.hwnd = caller.owner;
  info.lpVerb = verb;
  info.lpFile = file.c_str();
  info.lpParameters = parameters ? parameters->c_str() : nullptr;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (ShellExecuteExW(&info) != TRUE) return win32::os_error(GetLastError());
  return success();
}

Result<void> launch(std::string_view target, std::optional<std::string_view> program,
                    Caller caller) {
  auto file = win32::widen(target);
  if (!file) return file.error();

  if (program) {
    auto name = win32::widen(*program);
    if (!name) return name.error();
    // The target is handed over as the program's parameters, unchanged.
    return shell_execute(nullptr, *name, &*file, caller);
  }

  const wchar_t* verb = nullptr;
  if (is_existing_directory(*file)) {
    if (open_folder(*file)) return success();
    // The file manager's folder view failed; the shell's "explore" verb is the fallback.
    verb = L"explore";
  }
  return shell_execute(verb, *file, nullptr, caller);
}

BOOL CALLBACK take_first_shown_window(HWND window, LPARAM found) {
  if (!IsWindowVisible(window) || (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW)) {
    return TRUE;
  }
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

// The window the user acted in is this thread's active one; with the program in the
// background, its first shown window (never the hidden tool windows).
HWND prompt_owner() {
  if (HWND active = GetActiveWindow()) return active;
  HWND found = nullptr;
  EnumThreadWindows(GetCurrentThreadId(), take_first_shown_window,
                    reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace

Result<void> launch_system_handler(std::string_view target,
                                   std::optional<std::string_view> program) {
  return launch(target, program, Caller{});
}

void launch_system_handler_in_background(std::string target,
                                         std::function<void(Result<void>)> done) {
  const Caller caller{prompt_owner(), SEE_MASK_NOASYNC};
  try {
    std::thread([target = std::move(target), done, caller] {
      // The shell's launch may use COM (a protocol handler, the "choose an app" prompt): an
      // apartment of this thread's own, without OLE1 DDE, as Microsoft asks of such threads.
      const HRESULT com =
          CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      // SEE_MASK_NOASYNC: the launch is complete when the call returns, before the thread ends.
      Result<void> opened = launch(target, std::nullopt, caller);
      if (SUCCEEDED(com)) CoUninitialize();
      done(std::move(opened));
    }).detach();
  } catch (const std::system_error& error) {
    done(make_error(std::string("cannot start the launch: ") + error.what()));
  }
}

}  // namespace vorna::integration
