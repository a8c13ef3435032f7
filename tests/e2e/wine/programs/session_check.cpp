// The edges of a run of the Win32 shell under Wine, with the program's own guard and
// window-state store and a test engine in place of WebView2:
//   session_check placement        maximise, minimise, restore from the taskbar, close: the
//                                  record keeps the normal place as the previous one
//   session_check end-session      runs until the session ends (the runner sends the
//                                  messages): the exit event saves from the live window
//   session_check send-end-session asks every window of the session to end, as Windows does
//   session_check hung             arms the guard, then stops handling messages for 30 s
//   session_check ending           arms the guard and, while its own shut-down is held open,
//                                  starts a later copy that must become the first copy
//   session_check later            a later start: 0 after a hand-off or when it gave up, 42
//                                  when it ran as the first copy
// Every mode prints "ok"/"FAIL" lines; the exit status says whether all held.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/integration/single_instance/single_instance.h"
#include "app/integration/window_state/state_file.h"
#include "app/integration/window_state/state_folder.h"
#include "app/integration/window_state/window_state.h"
#include "shell/core/backend.h"
#include "shell/shell.h"
#include "shell/win32/win32_backend.h"
#include "shell/win32/win32_window.h"
#include "tests/e2e/wine/programs/check.h"

namespace {

using namespace vorna;
using namespace vorna::shell;
using vorna::wine_tests::Checks;

// Apart from the real program's, so that the other Wine tests never meet these objects.
constexpr const char* IDENTIFIER = "id.dunvalestudio.vorna-session-check";
constexpr int RAN_AS_FIRST_COPY = 42;

class QuietEngine final : public win32::WebViewEngine {
 public:
  Result<void> create(HWND, const win32::EngineSetup&, win32::WebViewHost&,
                      const std::string& start_url) override {
    url_ = start_url;
    return success();
  }
  void set_bounds(const RECT&) override {}
  void set_visible(bool) override {}
  void parent_moved() override {}
  void focus() override {}
  Result<std::string> url() const override { return url_; }
  void close() override {}

 private:
  std::string url_;
};

WindowConfigEntry main_entry() {
  WindowConfigEntry entry;
  entry.label = "main";
  entry.auto_create = false;
  entry.start_url = StartUrl::builtin_page("index.html");
  entry.title = "VORNA session check";
  entry.width = 900.0;
  entry.height = 600.0;
  entry.x = 200.0;
  entry.y = 150.0;
  return entry;
}

std::filesystem::path state_file() {
  auto folder = integration::state_folder(IDENTIFIER);
  return folder ? *folder / ".window-state.json" : std::filesystem::path();
}

std::optional<integration::WindowStateRecord> saved_main() {
  std::ifstream in(state_file(), std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto cache = integration::parse_state_text(text);
  if (!cache || !cache->contains("main")) return std::nullopt;
  return cache->at("main");
}

// Lets the window manager part of the system deliver what the last call caused.
void settle() {
  const DWORD until = GetTickCount() + 300;
  while (GetTickCount() < until) {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
    Sleep(10);
  }
}

std::unique_ptr<Backend> make_backend() {
  auto backend = win32::Win32Backend::create([]() -> Result<std::unique_ptr<win32::WebViewEngine>> {
    return std::unique_ptr<win32::WebViewEngine>(new QuietEngine());
  });
  if (!backend) {
    std::printf("FAIL backend: %s\n", backend.message().c_str());
    std::exit(1);
  }
  return std::unique_ptr<Backend>(std::move(*backend));
}

HWND main_handle(App& app) {
  return static_cast<win32::Win32Window*>(app.get_window("main"))->handle();
}

int placement() {
  std::error_code ignored;
  std::filesystem::remove(state_file(), ignored);
  // What a save killed midway leaves behind (no process has this id), and a stranger's file.
  std::filesystem::create_directories(state_file().parent_path(), ignored);
  const auto stale = state_file().parent_path() / ".window-state.json.4000000.tmp";
  const auto stranger = state_file().parent_path() / "other.4000000.tmp";
  std::ofstream(stale) << "{\"main\": {";
  std::ofstream(stranger) << "not ours";
  Checks checks;
  AppBuilder builder(make_backend());
  builder.plugin(integration::make_window_state_plugin(IDENTIFIER));
  builder.setup([&](App& app) -> Result<void> {
    auto window = app.window_builder(main_entry())->build();
    if (!window) return window.error();
    HWND handle = main_handle(app);
    settle();
    RECT normal{};
    GetWindowRect(handle, &normal);
    ShowWindow(handle, SW_MAXIMIZE);
    settle();
    ShowWindow(handle, SW_MINIMIZE);
    settle();
    ShowWindow(handle, SW_RESTORE);  // the taskbar brings it back maximised
    settle();
    checks.expect(IsZoomed(handle) != FALSE, "restored from the taskbar, the window is maximised");
    std::printf("# normal place %ld,%ld\n", normal.left, normal.top);
    std::fflush(stdout);
    app.post([&app] { (void)app.get_window("main")->close(); });
    return success();
  });
  auto app = builder.build(AppContext{IDENTIFIER, {main_entry()}, {}, {}, {}});
  if (!app) return 1;
  auto status = (*app)->run();
  checks.expect(status && *status == 0, "closing the window ends the run with 0");
  auto saved = saved_main();
  checks.expect(saved.has_value(), "the record is saved");
  if (saved) {
    std::printf("# saved x=%d y=%d prev=%d,%d maximized=%d\n", saved->x, saved->y, saved->prev_x,
                saved->prev_y, saved->maximized ? 1 : 0);
    checks.expect(saved->maximized, "the record says maximised");
    checks.expect(saved->prev_x == 200 && saved->prev_y == 150,
                  "prev_x, prev_y keep the normal place, not the maximised one");
  }
  checks.expect(!std::filesystem::exists(stale),
                "the save removed the temporary a killed save had left");
  checks.expect(std::filesystem::exists(stranger), "and left other files alone");
  std::filesystem::remove(stranger, ignored);
  return checks.finish();
}

int end_session() {
  std::error_code ignored;
  std::filesystem::remove(state_file(), ignored);
  AppBuilder builder(make_backend());
  builder.plugin(integration::make_single_instance_plugin(IDENTIFIER, nullptr));
  builder.plugin(integration::make_window_state_plugin(IDENTIFIER));
  builder.setup([&](App& app) -> Result<void> {
    auto window = app.window_builder(main_entry())->build();
    if (!window) return window.error();
    HWND handle = main_handle(app);
    SetWindowPos(handle, nullptr, 321, 234, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(handle, SW_MAXIMIZE);  // only the live window can tell
    std::printf("ready\n");
    std::fflush(stdout);
    return success();
  });
  auto app = builder.build(AppContext{IDENTIFIER, {main_entry()}, {}, {}, {}});
  if (!app) return 1;
  (void)(*app)->run();
  std::printf("FAIL the run went on past the end of the session\n");
  return 1;
}

BOOL CALLBACK ask_window(HWND window, LPARAM lparam) {
  auto* answers = reinterpret_cast<std::string*>(lparam);
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  if (std::wstring(name) != L"vorna-shell-session") return TRUE;
  DWORD_PTR answer = 0;
  SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer);
  answers->append(answer ? "yes " : "no ");
  SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer);
  return TRUE;
}

int send_end_session() {
  Checks checks;
  std::string answers;
  EnumWindows(ask_window, reinterpret_cast<LPARAM>(&answers));
  checks.expect(answers == "yes ", "one program asked, and it agreed to end (" + answers + ")");
  auto saved = saved_main();
  checks.expect(saved.has_value(), "the program saved its window before it ended");
  if (saved) {
    checks.expect(saved->maximized, "the record comes from the live window (maximised)");
    checks.expect(saved->prev_x == 321 && saved->prev_y == 234,
                  "the normal place before maximising is kept");
  }
  return checks.finish();
}

int hung() {
  AppBuilder builder(make_backend());
  builder.plugin(integration::make_single_instance_plugin(
      IDENTIFIER,
      [](std::vector<std::string>, std::string, std::string) { std::printf("handed\n"); }));
  builder.setup([](App&) -> Result<void> {
    std::printf("hung\n");
    std::fflush(stdout);
    Sleep(30000);  // no message is handled meanwhile
    return success();
  });
  auto app = builder.build(AppContext{IDENTIFIER, {}, {}, {}, {}});
  if (!app) return 1;
  (*app)->post([a = app->get()] { a->exit(0); });
  auto status = (*app)->run();
  return status ? *status : 1;
}

int later() {
  AppBuilder builder(make_backend());
  builder.plugin(integration::make_single_instance_plugin(IDENTIFIER, nullptr));
  builder.setup([](App& app) -> Result<void> {
    app.exit(RAN_AS_FIRST_COPY);
    return success();
  });
  auto app = builder.build(AppContext{IDENTIFIER, {}, {}, {}, {}});
  if (!app) return 1;
  auto status = (*app)->run();
  return status ? *status : 1;
}

int ending(const wchar_t* self) {
  Checks checks;
  AppBuilder builder(make_backend());
  builder.plugin(integration::make_single_instance_plugin(
      IDENTIFIER, [&](std::vector<std::string>, std::string, std::string) {
        checks.expect(false, "a later start was handed to the copy that is ending");
      }));
  PROCESS_INFORMATION started{};
  Plugin hold;
  hold.name = "hold-shut-down-open";
  hold.on_exit = [&](App&) {
    std::wstring command = std::wstring(L"\"") + self + L"\" later";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    checks.expect(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                 nullptr, &startup, &started) != FALSE,
                  "a later copy starts while the shut-down is held open");
    Sleep(1500);
  };
  builder.plugin(std::move(hold));
  auto app = builder.build(AppContext{IDENTIFIER, {}, {}, {}, {}});
  if (!app) return 1;
  (*app)->post([a = app->get()] { a->exit(0); });
  auto status = (*app)->run();
  checks.expect(status && *status == 0, "the first copy ends with 0");
  if (started.hProcess != nullptr) {
    checks.expect(WaitForSingleObject(started.hProcess, 20000) == WAIT_OBJECT_0,
                  "the later copy ends");
    DWORD code = 0;
    GetExitCodeProcess(started.hProcess, &code);
    checks.expect(
        code == RAN_AS_FIRST_COPY,
        "the later copy took the mutex and ran as the first copy (" + std::to_string(code) + ")");
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
  return checks.finish();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"placement") return placement();
  if (mode == L"end-session") return end_session();
  if (mode == L"send-end-session") return send_end_session();
  if (mode == L"hung") return hung();
  if (mode == L"later") return later();
  if (mode == L"ending") return ending(argv[0]);
  std::printf("usage: session_check placement|end-session|send-end-session|hung|ending|later\n");
  return 2;
}
