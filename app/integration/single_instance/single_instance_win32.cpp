// Windows: a named mutex marks the running copy; a hidden message window in it receives the
// hand-off as WM_COPYDATA. The window belongs to the main thread, so its messages arrive
// through the shell's loop and the handler runs on the main thread. The check runs before the
// window shell is created, so that a later copy ends having set up nothing of it.
#include <windows.h>

#include <shellapi.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/integration/single_instance/guard_hooks.h"
#include "app/integration/single_instance/guard_mutex_win32.h"
#include "app/integration/single_instance/handoff_payload.h"
#include "app/integration/single_instance/single_instance.h"
#include "app/integration/single_instance/single_instance_check.h"

namespace vorna::integration {
namespace {

// The installer and the uninstaller send this tag to close a running copy before they replace
// or remove its files (installer/close_running.nsh).
constexpr ULONG_PTR CLOSE_TAG = 1543;

constexpr DWORD EXTENDED_STYLE =
    WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT;  // 0x080800A0
static_assert(EXTENDED_STYLE == 0x080800A0);
static_assert(sizeof(WNDCLASSEXW) == 80);

// What the message window needs to call the program back; both are set once the application
// exists.
struct HandoffContext {
  shell::App* app;
  SecondLaunchHandler handler;
};

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

// UTF-16 to UTF-8; when strict, unpaired surrogates make it fail instead of becoming U+FFFD.
bool narrow(const wchar_t* text, int length, std::string& out, bool strict) {
  out.clear();
  if (length == 0) return true;
  const DWORD flags = strict ? WC_ERR_INVALID_CHARS : 0;
  const int size =
      ::WideCharToMultiByte(CP_UTF8, flags, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  out.resize(static_cast<std::size_t>(size));
  return ::WideCharToMultiByte(CP_UTF8, flags, text, length, out.data(), size, nullptr, nullptr) ==
         size;
}

std::string current_directory() {
  const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
  if (needed == 0) return {};
  std::wstring buffer(needed, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(needed, buffer.data());
  if (length == 0 || length >= needed) return {};
  std::string utf8;
  // A directory that is not valid Unicode is sent as the empty string.
  if (!narrow(buffer.data(), static_cast<int>(length), utf8, /*strict=*/true)) return {};
  return utf8;
}

// Argument 0 first; unpaired surrogates become U+FFFD.
std::vector<std::string> command_line() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return args;
  for (int i = 0; i < count; ++i) {
    std::string utf8;
    narrow(argv[i], static_cast<int>(::lstrlenW(argv[i])), utf8, /*strict=*/false);
    args.push_back(std::move(utf8));
  }
  ::LocalFree(argv);
  return args;
}

// A command line holds at most 32767 UTF-16 units; anything larger than this is no start of
// ours, and reading it would only hold the main thread.
constexpr DWORD MAX_HANDOFF_PAYLOAD = 32 * 1024;

LRESULT CALLBACK handoff_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE: {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
      return 0;
    }
    case WM_DESTROY: {
      auto* context = reinterpret_cast<HandoffContext*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete context;
      return 0;
    }
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      auto* context = reinterpret_cast<HandoffContext*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
      if (data != nullptr && data->dwData == CLOSE_TAG) {
        // The installer replacing the program: the main window closes as its own close
        // would, window state saved, and the program ends with it. Without a main window
        // (not yet made, or already gone) the program ends as a plain quit.
        if (context != nullptr && context->app != nullptr) {
          if (shell::Window* main = context->app->get_window("main")) {
            (void)main->close();
          } else {
            context->app->exit(0);
          }
        }
        return TRUE;
      }
      // A hand-off never needs more; anything larger is not one of ours.
      if (data == nullptr || data->dwData != HANDOFF_TAG || data->cbData > MAX_HANDOFF_PAYLOAD) {
        return TRUE;
      }
      HandoffMessage handoff = parse_handoff_payload(data->lpData, data->cbData);
      if (context != nullptr && context->handler) {
        context->handler(std::move(handoff.args), std::move(handoff.cwd), std::string());
      }
      return TRUE;
    }
    default:
      return ::DefWindowProcW(window, message, wparam, lparam);
  }
}

// How long a later copy waits for the running copy to answer, and then for its mutex.
constexpr UINT HANDOFF_WAIT_MS = 5000;
constexpr DWORD MUTEX_WAIT_MS = 5000;

enum class HandoffOutcome {
  Delivered,   // the running copy handled it
  Unanswered,  // no answer in time: its main thread hangs
  NotTaken,    // refused, or the window is gone / the send failed
};

HandoffOutcome send_handoff(HWND running, const std::string& payload) {
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(HANDOFF_TAG);
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = const_cast<char*>(payload.data());
  DWORD_PTR answer = FALSE;
  SetLastError(ERROR_SUCCESS);
  // Never waits without limit: a running copy whose main thread is stuck would otherwise keep
  // every later start alive, invisible, for ever.
  const LRESULT sent =
      ::SendMessageTimeoutW(running, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                            SMTO_ABORTIFHUNG, HANDOFF_WAIT_MS, &answer);
  if (sent != 0) return answer != FALSE ? HandoffOutcome::Delivered : HandoffOutcome::NotTaken;
  const DWORD error = ::GetLastError();
  return error == ERROR_TIMEOUT ? HandoffOutcome::Unanswered : HandoffOutcome::NotTaken;
}

std::wstring mutex_name(std::string_view identifier) {
  return widen(std::string(identifier) + "-sim");
}
std::wstring class_name(std::string_view identifier) {
  return widen(std::string(identifier) + "-sic");
}
std::wstring window_title(std::string_view identifier) {
  return widen(std::string(identifier) + "-siw");
}

// The hidden message window that receives hand-offs; its context is freed by WM_DESTROY.
HWND create_message_window(std::string_view identifier, HandoffContext* handoff) {
  const std::wstring window_class_name = class_name(identifier);
  const std::wstring title = window_title(identifier);
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);

  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(WNDCLASSEXW);
  window_class.style = 0;
  window_class.lpfnWndProc = handoff_window_procedure;
  window_class.cbClsExtra = 0;
  window_class.cbWndExtra = 0;
  window_class.hInstance = instance;
  window_class.hIcon = nullptr;
  window_class.hCursor = nullptr;
  window_class.hbrBackground = nullptr;
  window_class.lpszMenuName = nullptr;
  window_class.lpszClassName = window_class_name.c_str();
  window_class.hIconSm = nullptr;
  ::RegisterClassExW(&window_class);

  const HWND window = ::CreateWindowExW(EXTENDED_STYLE, window_class_name.c_str(), title.c_str(), 0,
                                        0, 0, 0, 0, nullptr, nullptr, instance, handoff);
  if (window == nullptr) {
    // WM_CREATE never ran, so nobody else owns the context.
    delete handoff;
    return nullptr;
  }
  // Zero-sized, layered and never drawn: "visible" to Windows, never seen by the user.
  ::SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  // A later start at a lower integrity level (this copy runs as administrator) must still
  // reach it: User Interface Privilege Isolation drops WM_COPYDATA from below otherwise. At
  // normal integrity nothing is below but low-integrity processes, which must not reach it.
  if (runs_above_medium_integrity()) {
    ::ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  }
  return window;
}

}  // namespace

// What the first copy holds from its start-up check until its exit event. The message window
// exists from the check on, so that a copy started while this one is still creating its window
// shell finds it; until the application exists, its context has no handler, and such a hand-off
// is answered without effect (there is no main window to bring forward yet either).
struct ClaimedGuard {
  HANDLE mutex = nullptr;
  HWND window = nullptr;
  HandoffContext* context = nullptr;  // owned by the window

  ClaimedGuard() = default;
  ClaimedGuard(const ClaimedGuard&) = delete;
  ClaimedGuard& operator=(const ClaimedGuard&) = delete;
  ~ClaimedGuard() {
    stop_answering();
    release_mutex();
  }

  // First thing at exit: later copies no longer find the window and wait for the mutex
  // instead of handing themselves to a copy that is ending.
  void stop_answering() {
    if (window != nullptr) {
      ::DestroyWindow(window);  // frees the hand-off context through WM_DESTROY
      window = nullptr;
      context = nullptr;
    }
  }

  // Last thing at exit, once the window state is on disk.
  void release_mutex() {
    if (mutex != nullptr) {
      // A handle that may only wait (the mutex was an elevated copy's) cannot release it: it is
      // let go when this thread ends, and a waiting copy takes an abandoned mutex as its own.
      ::ReleaseMutex(mutex);
      ::CloseHandle(mutex);
      mutex = nullptr;
    }
  }
};

InstanceCheck check_single_instance(std::string_view identifier, std::string_view) {
  InstanceCheck check;
  const std::wstring name = mutex_name(identifier);
  HANDLE mutex = create_guard_mutex(name);
  const DWORD created = ::GetLastError();
  if (mutex == nullptr && created == ERROR_ACCESS_DENIED) {
    // Refused full access, a copy of this user still may wait on the mutex (one running as
    // administrator). Refused that too, the mutex is another account's (an elevation as another
    // user shares this session's names): not a copy to hand off to or wait for, as no other
    // user's is. This start runs on its own, without a guard.
    mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (mutex == nullptr && ::GetLastError() == ERROR_ACCESS_DENIED) return check;
  }
  // A copy runs when the mutex exists, also when it refuses the full access CreateMutexW asks
  // for: the mutex of a copy running as administrator carries a high integrity label.
  if (created == ERROR_ALREADY_EXISTS || created == ERROR_ACCESS_DENIED) {
    const HWND running =
        ::FindWindowW(class_name(identifier).c_str(), window_title(identifier).c_str());
    HandoffOutcome outcome = HandoffOutcome::NotTaken;
    if (running != nullptr) {
      DWORD process_id = 0;
      ::GetWindowThreadProcessId(running, &process_id);
      if (process_id != 0) ::AllowSetForegroundWindow(process_id);
      outcome = send_handoff(running, build_handoff_payload(current_directory(), command_line()));
    }
    if (outcome != HandoffOutcome::NotTaken) {
      // Taken, or the running copy hangs: a window of ours stands, and a second one beside it
      // is worse than none.
      check.handed_off = true;
      return check;
    }
    // Nobody took it (no window, a refusal, a copy that is ending): the mutex decides. A
    // second CreateMutexW could never succeed while this handle is open, so wait on it; a
    // mutex abandoned by a copy that died counts as obtained. Refused full access, wait on a
    // handle that may only wait.
    bool obtained = false;
    if (mutex == nullptr) {
      mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
      if (mutex == nullptr && ::GetLastError() == ERROR_FILE_NOT_FOUND) {
        // Gone meanwhile: that copy has ended.
        mutex = create_guard_mutex(name);
        obtained = mutex != nullptr && ::GetLastError() != ERROR_ALREADY_EXISTS;
      }
    }
    const DWORD waited = obtained           ? WAIT_OBJECT_0
                         : mutex != nullptr ? ::WaitForSingleObject(mutex, MUTEX_WAIT_MS)
                                            : WAIT_FAILED;
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
      check.handed_off = true;
      return check;
    }
  }

  // First copy, a CreateMutexW that failed otherwise included.
  check.guard = std::make_shared<ClaimedGuard>();
  check.guard->mutex = mutex;
  auto* handoff = new HandoffContext{nullptr, nullptr};
  check.guard->window = create_message_window(identifier, handoff);
  if (check.guard->window != nullptr) check.guard->context = handoff;
  return check;
}

void start_answering(ClaimedGuard& guard, shell::App& app, SecondLaunchHandler handler) {
  if (guard.context == nullptr) return;
  guard.context->app = &app;
  guard.context->handler = std::move(handler);
}

void stop_answering(ClaimedGuard& guard) {
  guard.stop_answering();
}

void release_guard(ClaimedGuard& guard) {
  guard.release_mutex();
}

}  // namespace vorna::integration
