// Reads another process's task dialog the way an accessibility tool would: finds its
// top-level window titled "Error", prints the class and text of every child window, where the
// process loaded comctl32 from, and on request follows the link or presses OK.
//   dialog_reader <program file name> read|link|ok
// A dialog titled otherwise is named after the action: dialog_reader vorna.exe read VORNA.
// It handles the program's main window (titled "VORNA") the way a user does:
//   dialog_reader <program file name> close|minimize|maximize|restore|state|geometry
// and the program's own question (a task dialog titled "VORNA"):
//   dialog_reader <program file name> question-read|question-state|question-press <button text>
// and lists the program's top-level windows: dialog_reader <program file name> windows
// and sends the installer's close request: dialog_reader <program file name> send-close-tag
// question-state does not wait: it prints "question: 1" or "question: 0". focus prints whether
// the main window is minimised, visible, the desktop's foreground window and its thread's
// active window.
// geometry prints the main window's sizes in physical pixels, then asks the window to become
// 10x10 and prints the client size it kept. where prints its place, sizes, state and its
// monitor's work area without changing anything; resize-client W H gives it that client size. And
// it looks at the program from outside:
//   dialog_reader <program file name> awareness       the DPI awareness of its windows
//   dialog_reader <program file name> send-handoff N  a hand-off of N bytes to the running copy
//   dialog_reader <program file name> close-holding FILE MS
//       opens FILE without FILE_SHARE_DELETE, as a scanner would, asks the main window to
//       close and keeps the file open for MS milliseconds
#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Search {
  std::wstring program;  // lower case, e.g. "vorna.exe"
  std::wstring title;
  bool dialog = false;  // a dialog box (class #32770), else any other window
  HWND found = nullptr;
  DWORD pid = 0;
};

std::wstring class_of(HWND window);

std::wstring lower(std::wstring text) {
  for (auto& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The file name of a process's program, lower case ("" when it cannot be read).
std::wstring program_of(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH] = {};
  DWORD size = MAX_PATH;
  const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return {};
  std::wstring text = lower(path);
  const auto slash = text.find_last_of(L"\\/");
  return slash == std::wstring::npos ? text : text.substr(slash + 1);
}

BOOL CALLBACK find_dialog(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  if (IsWindowVisible(window) && std::wstring(title) == search->title &&
      (class_of(window) == L"#32770") == search->dialog && program_of(pid) == search->program) {
    search->found = window;
    search->pid = pid;
    return FALSE;
  }
  return TRUE;
}

std::string utf8(const std::wstring& text) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), length, nullptr, nullptr);
  return out;
}

// Texts are printed with their line breaks escaped, one child per line.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\\')
      out += "\\\\";
    else
      out += c;
  }
  return out;
}

// Asked with a time limit: a reader that waits for ever on a busy window proves nothing.
std::wstring window_text(HWND window) {
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 10000, &length)) {
    return L"(no answer)";
  }
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, static_cast<WPARAM>(text.size()),
                           reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG, 10000,
                           &copied)) {
    return L"(no answer)";
  }
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

BOOL CALLBACK collect_child(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

std::wstring class_of(HWND window) {
  wchar_t name[128] = {};
  GetClassNameW(window, name, 128);
  return name;
}

void print_comctl32(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (process == nullptr) {
    std::printf("comctl32: cannot open process\n");
    return;
  }
  HMODULE modules[1024];
  DWORD needed = 0;
  if (EnumProcessModules(process, modules, sizeof modules, &needed)) {
    for (DWORD i = 0; i < needed / sizeof(HMODULE); ++i) {
      wchar_t path[MAX_PATH] = {};
      GetModuleFileNameExW(process, modules[i], path, MAX_PATH);
      std::wstring text = path;
      const std::wstring name = lower(text);
      if (name.size() >= 12 && name.compare(name.size() - 12, 12, L"comctl32.dll") == 0) {
        std::printf("comctl32: %s\n", utf8(text).c_str());
      }
    }
  }
  CloseHandle(process);
}

const char* awareness_name(DPI_AWARENESS_CONTEXT context) {
  if (context == nullptr) return "none";
  if (AreDpiAwarenessContextsEqual(context, DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    return "per-monitor-v2";
  }
  switch (GetAwarenessFromDpiAwarenessContext(context)) {
    case DPI_AWARENESS_UNAWARE:
      return "unaware";
    case DPI_AWARENESS_SYSTEM_AWARE:
      return "system";
    case DPI_AWARENESS_PER_MONITOR_AWARE:
      return "per-monitor";
    default:
      return "invalid";
  }
}

// The hand-off window of the running copy, as a later copy finds it.
HWND handoff_window() {
  return FindWindowW(L"id.dunvalestudio.vorna-sic", L"id.dunvalestudio.vorna-siw");
}

// A hand-off payload of exactly `size` bytes: a directory, one argument, the NUL.
int send_handoff(std::size_t size) {
  std::string payload = "C:\\|vorna.exe";
  payload.resize(size - 1, 'x');
  payload.push_back('\0');
  COPYDATASTRUCT data{};
  data.dwData = 1542;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR answer = 0;
  const LRESULT sent =
      SendMessageTimeoutW(handoff_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG, 10000, &answer);
  std::printf("sent %lu bytes: %s, answer %d\n", static_cast<unsigned long>(size),
              sent != 0 ? "delivered" : "not delivered", static_cast<int>(answer));
  return sent != 0 ? 0 : 1;
}

// The installer's request to close the running copy (tag 1543, no payload).
int send_close_tag() {
  COPYDATASTRUCT data{};
  data.dwData = 1543;
  DWORD_PTR answer = 0;
  const LRESULT sent =
      SendMessageTimeoutW(handoff_window(), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                          SMTO_ABORTIFHUNG, 10000, &answer);
  std::printf("close tag: %s\n", sent != 0 ? "delivered" : "not delivered");
  return sent != 0 ? 0 : 1;
}

}  // namespace

// Every top-level window of the program, as this reader's desktop sees them: what a search
// that found nothing had to choose from.
BOOL CALLBACK list_window(HWND window, LPARAM data) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (program_of(pid) != *reinterpret_cast<const std::wstring*>(data)) return TRUE;
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  std::printf("window pid %lu class %s title '%s' visible %d iconic %d\n", pid,
              utf8(class_of(window)).c_str(), utf8(title).c_str(), IsWindowVisible(window) ? 1 : 0,
              IsIconic(window) ? 1 : 0);
  return TRUE;
}

void list_windows(const std::wstring& program) {
  wchar_t desktop[128] = {};
  GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, desktop,
                            sizeof desktop, nullptr);
  std::printf("desktop '%s'\n", utf8(desktop).c_str());
  EnumWindows(list_window, reinterpret_cast<LPARAM>(&program));
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring action = argv[2];
  if (action == L"windows") {
    list_windows(lower(argv[1]));
    return 0;
  }
  if (action == L"send-handoff" && argc == 4)
    return send_handoff(std::wcstoul(argv[3], nullptr, 10));
  if (action == L"send-close-tag") return send_close_tag();
  const bool main_window = action == L"close" || action == L"minimize" || action == L"maximize" ||
                           action == L"restore" || action == L"state" || action == L"geometry" ||
                           action == L"awareness" || action == L"close-holding" ||
                           action == L"where" || action == L"resize-client" || action == L"focus";
  const bool question = action.rfind(L"question-", 0) == 0;
  // Physical pixels, whatever scale the system runs at.
  SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  // The program's question is a dialog box with the main window's title.
  const wchar_t* title = main_window || question ? L"VORNA" : (argc > 3 ? argv[3] : L"Error");
  Search search{lower(argv[1]), title, !main_window};
  const int tries = action == L"question-state" ? 1 : 200;
  for (int i = 0; i < tries && search.found == nullptr; ++i) {
    EnumWindows(find_dialog, reinterpret_cast<LPARAM>(&search));
    if (search.found == nullptr) Sleep(100);
  }
  if (action == L"question-state") {
    std::printf("question: %d\n", search.found != nullptr ? 1 : 0);
    return 0;
  }
  if (search.found == nullptr) {
    std::printf("no dialog\n");
    return 1;
  }
  if (action == L"close") {
    PostMessageW(search.found, WM_CLOSE, 0, 0);
    std::printf("close requested\n");
    return 0;
  }
  if (action == L"minimize" || action == L"maximize" || action == L"restore") {
    ShowWindow(search.found, action == L"minimize"   ? SW_MINIMIZE
                             : action == L"maximize" ? SW_MAXIMIZE
                                                     : SW_RESTORE);
    std::printf("minimized: %d maximized: %d\n", IsIconic(search.found) ? 1 : 0,
                IsZoomed(search.found) ? 1 : 0);
    return 0;
  }
  if (action == L"awareness") {
    std::printf("hand-off window: %s\n",
                awareness_name(GetWindowDpiAwarenessContext(handoff_window())));
    std::printf("main window: %s\n", awareness_name(GetWindowDpiAwarenessContext(search.found)));
    return 0;
  }
  if (action == L"close-holding" && argc == 5) {
    HANDLE held = CreateFileW(argv[3], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) {
      std::printf("cannot open the file (%lu)\n", GetLastError());
      return 1;
    }
    PostMessageW(search.found, WM_CLOSE, 0, 0);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)));
    CloseHandle(held);
    std::printf("close requested, file held\n");
    return 0;
  }
  if (action == L"state") {
    std::printf("minimized: %d visible: %d\n", IsIconic(search.found) ? 1 : 0,
                IsWindowVisible(search.found) ? 1 : 0);
    return 0;
  }
  if (action == L"focus") {
    GUITHREADINFO thread{};
    thread.cbSize = sizeof(thread);
    const BOOL read = GetGUIThreadInfo(GetWindowThreadProcessId(search.found, nullptr), &thread);
    std::printf("minimized: %d visible: %d foreground: %d active: %d\n",
                IsIconic(search.found) ? 1 : 0, IsWindowVisible(search.found) ? 1 : 0,
                GetForegroundWindow() == search.found ? 1 : 0,
                read && thread.hwndActive == search.found ? 1 : 0);
    return 0;
  }
  if (action == L"where") {
    RECT outer{}, client{};
    GetWindowRect(search.found, &outer);
    GetClientRect(search.found, &client);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(search.found, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    std::printf("at: %ld,%ld outer: %ldx%ld client: %ldx%ld maximized: %d work: %ld,%ld %ldx%ld\n",
                outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top,
                client.right, client.bottom, IsZoomed(search.found) ? 1 : 0, work.left, work.top,
                work.right - work.left, work.bottom - work.top);
    return 0;
  }
  if (action == L"resize-client" && argc == 5) {
    RECT rect{0, 0, static_cast<LONG>(std::wcstol(argv[3], nullptr, 10)),
              static_cast<LONG>(std::wcstol(argv[4], nullptr, 10))};
    AdjustWindowRectExForDpi(&rect, static_cast<DWORD>(GetWindowLongPtrW(search.found, GWL_STYLE)),
                             FALSE,
                             static_cast<DWORD>(GetWindowLongPtrW(search.found, GWL_EXSTYLE)),
                             GetDpiForWindow(search.found));
    SetWindowPos(search.found, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    Sleep(1000);
    RECT client{};
    GetClientRect(search.found, &client);
    std::printf("client: %ldx%ld\n", client.right, client.bottom);
    return 0;
  }
  if (action == L"geometry") {
    RECT outer{}, client{};
    GetWindowRect(search.found, &outer);
    GetClientRect(search.found, &client);
    std::printf("outer: %ldx%ld client: %ldx%ld dpi: %u\n", outer.right - outer.left,
                outer.bottom - outer.top, client.right, client.bottom,
                GetDpiForWindow(search.found));
    // Asked, not waited on: the window's own thread applies it (and its minimum size).
    SetWindowPos(search.found, nullptr, 0, 0, 10, 10,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_ASYNCWINDOWPOS);
    Sleep(1000);
    GetClientRect(search.found, &client);
    std::printf("smallest client: %ldx%ld\n", client.right, client.bottom);
    return 0;
  }
  std::vector<HWND> children;
  EnumChildWindows(search.found, collect_child, reinterpret_cast<LPARAM>(&children));
  if (action == L"read" || action == L"question-read") {
    std::printf("title: %s\n", utf8(window_text(search.found)).c_str());
    for (HWND child : children) {
      std::printf("child: %s | %s\n", utf8(class_of(child)).c_str(),
                  escaped(utf8(window_text(child))).c_str());
    }
    print_comctl32(search.pid);
    return 0;
  }
  for (HWND child : children) {
    const std::wstring name = class_of(child);
    if (action == L"link" && (name == L"SysLink" || name == L"SysLink32")) {
      // Keyboard activation of the focused link: what Enter does for a user.
      SendMessageW(child, WM_SETFOCUS, 0, 0);
      SendMessageW(child, WM_KEYDOWN, VK_RETURN, 0);
      std::printf("link activated\n");
      return 0;
    }
    if (action == L"question-press" && argc == 4 && name == L"Button" &&
        window_text(child) == argv[3]) {
      PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED),
                   reinterpret_cast<LPARAM>(child));
      std::printf("pressed\n");
      return 0;
    }
    if (action == L"ok" && name == L"Button" && window_text(child) == L"OK") {
      PostMessageW(search.found, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                   reinterpret_cast<LPARAM>(child));
      std::printf("ok pressed\n");
      return 0;
    }
  }
  std::printf("no %s control\n", utf8(action).c_str());
  return 1;
}
