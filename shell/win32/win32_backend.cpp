#include "shell/win32/win32_backend.h"

#include <objbase.h>

#include "shell/win32/download_watch.h"
#include "shell/win32/engine_settings.h"
#include "shell/win32/webview2_engine.h"
#include "shell/win32/win32_window.h"

namespace vorna::shell::win32 {
namespace {

constexpr UINT RUN_TASKS = WM_APP + 1;
constexpr const wchar_t* TASK_WINDOW_CLASS = L"vorna-shell-tasks";
constexpr const wchar_t* SESSION_WINDOW_CLASS = L"vorna-shell-session";

// A window of the backend's own that is never shown, its procedure reaching the backend.
Result<HWND> make_hidden_window(const wchar_t* class_name, WNDPROC procedure, DWORD ex_style,
                                DWORD style, HWND parent, const char* what, void* backend) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassExW(&window_class);
  HWND window = CreateWindowExW(ex_style, class_name, L"", style, 0, 0, 0, 0, parent, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (window == nullptr) {
    return make_error(std::string("cannot create the shell's ") + what + " window (os error " +
                      std::to_string(GetLastError()) + ")");
  }
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(backend));
  return window;
}

}  // namespace

Win32Backend::Win32Backend(EngineFactory engine_factory)
    : engine_factory_(std::move(engine_factory)) {}

Result<std::unique_ptr<Win32Backend>> Win32Backend::create(EngineFactory engine_factory) {
  std::unique_ptr<Win32Backend> backend(new Win32Backend(std::move(engine_factory)));
  // WebView2 and the shell's folder calls need a single-threaded apartment on this thread.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  backend->com_initialised_ = SUCCEEDED(com);

  auto task = make_hidden_window(TASK_WINDOW_CLASS, task_window_procedure, 0, 0, HWND_MESSAGE,
                                 "task", backend.get());
  if (!task) return task.error();
  backend->task_window_ = *task;
  // Never shown. Without it the end of the session would go unnoticed, so failing is fatal.
  auto session = make_hidden_window(SESSION_WINDOW_CLASS, session_window_procedure,
                                    WS_EX_TOOLWINDOW, WS_POPUP, nullptr, "session", backend.get());
  if (!session) return session.error();
  backend->session_window_ = *session;
  return backend;
}

Win32Backend::~Win32Backend() {
  if (session_window_ != nullptr) {
    SetWindowLongPtrW(session_window_, GWLP_USERDATA, 0);
    DestroyWindow(session_window_);
  }
  if (task_window_ != nullptr) {
    SetWindowLongPtrW(task_window_, GWLP_USERDATA, 0);
    DestroyWindow(task_window_);
  }
  // COM goes last: the environment pool (held by the engine factory) and tasks that still hold
  // runtime objects are released while this thread's apartment exists.
  engine_factory_ = nullptr;
  window_tasks_.clear();
  {
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(tasks_mutex_);
      tasks.swap(tasks_);
    }
  }
  if (com_initialised_) CoUninitialize();
}

std::string Win32Backend::internal_origin() const {
  return INTERNAL_ORIGIN;
}

Result<std::unique_ptr<WindowBase>> Win32Backend::create_window(WebViewSpec view_spec) {
  auto window = Win32Window::create(
      std::move(view_spec), engine_factory_,
      [this](std::function<void()> task) { post_window_task(std::move(task)); });
  if (!window) return window.error();
  return std::unique_ptr<WindowBase>(std::move(*window));
}

int Win32Backend::run_loop(std::function<void()> on_started) {
  post(std::move(on_started));
  MSG message;
  for (;;) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 1;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void Win32Backend::quit(int exit_code) {
  PostQuitMessage(exit_code);
}

void Win32Backend::post(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_mutex_);
    tasks_.push_back(std::move(task));
  }
  PostMessageW(task_window_, RUN_TASKS, 0, 0);
}

LRESULT CALLBACK Win32Backend::task_window_procedure(HWND window, UINT message, WPARAM wparam,
                                                     LPARAM lparam) {
  if (message == RUN_TASKS) {
    auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (backend != nullptr) backend->run_posted_tasks();
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK Win32Backend::session_window_procedure(HWND window, UINT message, WPARAM wparam,
                                                        LPARAM lparam) {
  switch (message) {
    case WM_QUERYENDSESSION:
      return TRUE;  // nothing to ask the user: the window state is saved on the way out
    case WM_ENDSESSION: {
      if (wparam == FALSE) return 0;  // the end was called off
      auto* backend = reinterpret_cast<Win32Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA));
      // Nobody can be asked now: running downloads are cancelled, the runtime removes their
      // partial files.
      program_downloads().cancel_all();
      // Records from the live windows, the file saved, the guard released: then gone at once,
      // since Windows may end the process as soon as this message returns.
      if (backend != nullptr && backend->end_requests.exit_event_now) {
        backend->end_requests.exit_event_now(/*windows_usable=*/true);
      }
      ExitProcess(0);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wparam, lparam);
  }
}

void Win32Backend::post_window_task(std::function<void()> task) {
  window_tasks_.push_back(std::move(task));
  post([this] { run_next_window_task(); });
}

void Win32Backend::run_next_window_task() {
  // A task already running waits for the runtime in a nested loop; the next one follows it.
  if (making_window_ || window_tasks_.empty()) return;
  std::function<void()> task = std::move(window_tasks_.front());
  window_tasks_.pop_front();
  making_window_ = true;
  task();
  making_window_ = false;
  if (!window_tasks_.empty()) post([this] { run_next_window_task(); });
}

void Win32Backend::run_posted_tasks() {
  // One task per message: a task may start a nested loop (a dialog, the wait for the web
  // view) in which later tasks must still run.
  std::function<void()> task;
  {
    std::lock_guard lock(tasks_mutex_);
    if (tasks_.empty()) return;
    task = std::move(tasks_.front());
    tasks_.pop_front();
  }
  if (task) task();
}

}  // namespace vorna::shell::win32

namespace vorna::shell {

Result<std::unique_ptr<Backend>> default_backend() {
  auto backend = win32::Win32Backend::create(win32::webview2_engine_factory());
  if (!backend) return backend.error();
  return std::unique_ptr<Backend>(std::move(*backend));
}

}  // namespace vorna::shell
