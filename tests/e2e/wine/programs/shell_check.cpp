// The Win32 shell with a test engine in place of WebView2: a real App, real Win32 windows and
// the real window-state store, under Wine. The engine plays the page's part: navigations,
// new-window requests, internal-origin requests and bridge messages.
//   shell_check first   -> opens the window, checks it, moves and resizes it, closes it
//   shell_check second  -> the store restores what the first run left
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/integration/window_state/state_folder.h"
#include "app/integration/window_state/window_state.h"
#include "shell/core/backend.h"
#include "shell/shell.h"
#include "shell/win32/message_pump.h"
#include "shell/win32/wide_text.h"
#include "shell/win32/win32_backend.h"
#include "shell/win32/win32_window.h"
#include "tests/e2e/wine/programs/check.h"

namespace {

using namespace vorna;
using namespace vorna::shell;
using vorna::wine_tests::Checks;

// The window-state plugin, the app context and the folder lookup at the end share this value, so
// the last check looks in the folder that the plugin writes to. Both runs must use the same one,
// or the second finds no record from the first.
constexpr const char* IDENTIFIER = "id.dunvalestudio.vorna";

// What the test engine saw and did.
struct EngineLog {
  bool created = false;
  std::wstring data_folder;
  std::string browser_arguments;
  win32::EngineSettings settings;
  std::vector<std::string> scripts;
  std::string start_url;
  bool start_allowed = false;
  // This starts at the failing value, as the flags above do with false, so a question that was not
  // put to the host shows up as a failed check. non_bridge_answered is the reverse: it starts at
  // the passing value because the only event it records is an unwanted reply.
  bool external_allowed = true;
  bool new_window_handled = false;
  int internal_status = 0;
  std::string internal_body;
  std::string refusal_reply;
  std::string unknown_reply;
  bool non_bridge_answered = false;
};

class TestEngine final : public win32::WebViewEngine {
 public:
  // The log is borrowed, not owned. wmain declares it before the backend, the builder and the app,
  // so it is destroyed after them.
  explicit TestEngine(EngineLog& log) : log_(&log) {}

  // Plays the whole page script before it returns, running the message loop twice on the way. The
  // callbacks write to locals of this call by reference, so each wait also keeps those locals
  // alive until the expected callbacks have run.
  Result<void> create(HWND, const win32::EngineSetup& setup, win32::WebViewHost& host,
                      const std::string& start_url) override {
    log_->created = true;
    log_->data_folder = setup.data_folder;
    log_->browser_arguments = setup.browser_arguments;
    log_->settings = setup.settings;
    log_->scripts = host.document_start_scripts();
    log_->start_url = start_url;
    url_ = start_url;
    // The engine's first navigation, then a link to somewhere else.
    log_->start_allowed = host.allow_navigation(start_url);
    log_->external_allowed = host.allow_navigation("https://example.com/elsewhere?q=1#f");
    // True means that the host dealt with the request, not that a window opened: the handler in
    // wmain answers Deny.
    log_->new_window_handled = host.handle_new_window("https://example.com/popup", {});

    bool answered = false;
    HttpRequest request;
    request.method = "GET";
    request.url = "http://vorna.localhost/index.html";
    host.answer_internal_request(request, [this, &answered](HttpResponse response) {
      log_->internal_status = response.status;
      log_->internal_body = response.body;
      answered = true;
    });
    // The answer comes from the worker pool back through the message loop.
    win32::pump_messages_until([&] { return answered; });

    int replies = 0;
    // The number 7 comes back in the reply, which is how an answer is matched to its request. The
    // gate in wmain refuses the command, so the reply carries its text.
    host.receive_web_message(
        R"({"__vornaIpc":7,"cmd":"plugin:opener|open_url","args":{"url":"https://example.com/"}})",
        start_url, [this, &replies](std::string reply) {
          log_->refusal_reply = reply;
          ++replies;
        });
    host.receive_web_message(R"({"__vornaIpc":8,"cmd":"plugin:nothing|here"})", start_url,
                             [this, &replies](std::string reply) {
                               log_->unknown_reply = reply;
                               ++replies;
                             });
    // This has no __vornaIpc key, so no reply is expected. It is therefore left out of the count
    // below, and its callback touches the log but no local.
    host.receive_web_message(R"({"hello":"world"})", start_url,
                             [this](std::string) { log_->non_bridge_answered = true; });
    win32::pump_messages_until([&] { return replies == 2; });
    return success();
  }
  void set_bounds(const RECT&) override {}
  void set_visible(bool) override {}
  void parent_moved() override {}
  void focus() override {}
  // Reports the start URL given to create, since this engine loads nothing and follows no
  // navigation.
  Result<std::string> url() const override { return url_; }
  void close() override {}

 private:
  EngineLog* log_;
  std::string url_;
};

// Used twice, in the context's window list and in the setup callback. auto_create is off because
// setup builds the window itself, with its handlers attached. The sizes are logical: the checks
// multiply them by the scale factor.
WindowConfigEntry main_entry() {
  WindowConfigEntry entry;
  entry.label = "main";
  entry.auto_create = false;
  entry.start_url = StartUrl::builtin_page("index.html");
  entry.title = "VORNA";
  entry.width = 1000.0;
  entry.height = 640.0;
  entry.min_width = 800.0;
  entry.min_height = 500.0;
  entry.center = true;
  return entry;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  // Anything other than "first", including no argument, selects the second run, which depends on
  // the record that a first run saved.
  const bool first = argc > 1 && std::wstring(argv[1]) == L"first";
  Checks checks;
  EngineLog log;

  auto backend =
      win32::Win32Backend::create([&log]() -> Result<std::unique_ptr<win32::WebViewEngine>> {
        return std::unique_ptr<win32::WebViewEngine>(new TestEngine(log));
      });
  if (!backend) {
    std::printf("FAIL backend: %s\n", backend.message().c_str());
    return 1;
  }

  AppBuilder builder(std::unique_ptr<Backend>(std::move(*backend)));
  builder.plugin(integration::make_window_state_plugin(IDENTIFIER));
  builder.setup([&](App& app) -> Result<void> {
    auto made = app.window_builder(main_entry());
    if (!made) return made.error();
    // Both handlers go on before build, because the test engine asks its navigation and new-window
    // questions inside create.
    made->on_navigation([](const std::string& url) {
      return url.rfind("http://vorna.localhost/", 0) == 0 ? NavigationDecision::Allow
                                                          : NavigationDecision::Refuse;
    });
    made->on_new_window([](const std::string&, WindowFeatures) { return NewWindowResponse::Deny; });
    auto window = made->build();
    if (!window) return window.error();
    Window& w = **window;

    const double scale = w.scale_factor().value();
    const auto monitors = w.available_monitors();
    checks.expect(monitors.ok() && !monitors->empty() && monitors->front().size.width >= 1024,
                  "monitors are listed in physical pixels (" +
                      (monitors.ok() && !monitors->empty()
                           ? std::to_string(monitors->front().size.width) + "x" +
                                 std::to_string(monitors->front().size.height)
                           : std::string("none")) +
                      ")");
    checks.expect(w.title().ok() && w.title().value() == "VORNA", "the title is the entry's");
    // The cast is checked first, so the handle is not read through a null pointer. The icon should
    // come from default_window_icon in the context, as the entry sets none.
    auto* native = dynamic_cast<win32::Win32Window*>(&w);
    checks.expect(native != nullptr &&
                      SendMessageW(native->handle(), WM_GETICON, ICON_BIG, 0) != 0 &&
                      SendMessageW(native->handle(), WM_GETICON, ICON_SMALL, 0) != 0,
                  "the window carries the default window icon");
    checks.expect(w.url().ok() && w.url().value() == "http://vorna.localhost/",
                  "the offline page opens at the root of the internal origin");
    if (first) {
      const auto size = w.inner_size();
      // At scale 1.5 the expected size is 1500 by 960. A record left by an earlier run would be
      // restored in place of the entry's size, so this run needs to start without one.
      checks.expect(size.ok() && size->width == static_cast<std::uint32_t>(1000 * scale) &&
                        size->height == static_cast<std::uint32_t>(640 * scale),
                    "the inner size is the logical size through the monitor's DPI (" +
                        std::to_string(size.ok() ? size->width : 0) + "x" +
                        std::to_string(size.ok() ? size->height : 0) + ")");
      // The minimum size holds against programmatic resizing too.
      (void)w.set_inner_size({300, 200});
      const auto clamped = w.inner_size();
      // At scale 1 the request for 300 by 200 must leave at least 800 by 500; at 1.5, at least
      // 1200 by 750.
      checks.expect(clamped.ok() && clamped->width >= static_cast<std::uint32_t>(800 * scale) &&
                        clamped->height >= static_cast<std::uint32_t>(500 * scale),
                    "the window is not made smaller than its minimum size");
      (void)w.set_inner_size({900, 560});
      (void)w.set_outer_position({40, 30});
      // The second run expects exactly this position and the 900 by 560 size, so change them
      // together. The size must also clear the scaled minimum: at scale 1 that is 800 by 500, but
      // at 1.25 it would be 1000 by 625.
      const auto moved = w.outer_position();
      checks.expect(moved.ok() && moved->x == 40 && moved->y == 30, "the window moves");
      // The close is posted, so setup can finish first. The window is looked up again by label,
      // since it may be gone when the function runs.
      app.post([&app] {
        if (Window* main = app.get_window("main")) (void)main->close();
      });
    } else {
      const auto size = w.inner_size();
      const auto position = w.outer_position();
      // These values differ from the entry's centred 1000 by 640, so they can only match if the
      // record was applied.
      checks.expect(size.ok() && size->width == 900 && size->height == 560,
                    "the next run restores the saved inner size (" +
                        std::to_string(size.ok() ? size->width : 0) + "x" +
                        std::to_string(size.ok() ? size->height : 0) + ")");
      checks.expect(position.ok() && position->x == 40 && position->y == 30,
                    "the next run restores the saved position");
      app.post([&app] {
        if (Window* main = app.get_window("main")) (void)main->close();
      });
    }
    return success();
  });

  AppContext context;
  context.identifier = IDENTIFIER;
  context.windows = {main_entry()};
  Icon icon;
  icon.width = 16;
  icon.height = 16;
  // Four bytes for each pixel: 16 * 16 * 4 = 1024.
  icon.rgba.assign(16 * 16 * 4, 0x80);
  context.default_window_icon = icon;
  // Echoes the URL and the origin so that the check can compare both in one string. It captures
  // nothing, which matters because it is called off the main thread.
  context.internal_origin_handler = [](const HttpRequest& request, const std::string& origin) {
    HttpResponse response;
    response.headers.emplace_back("Content-Type", "text/plain");
    response.body = "served " + request.url + " for " + origin;
    return response;
  };
  // A returned string is the refusal text. Every command is refused, so the opener request from
  // the test page launches no browser.
  context.request_gate = [](std::string_view command, const RequestOrigin&) {
    return std::optional<std::string>("Command " + std::string(command) + " not allowed");
  };
  auto app = builder.build(std::move(context));
  if (!app) {
    std::printf("FAIL build: %s\n", app.message().c_str());
    return 1;
  }
  // Blocks until the posted close ends the loop. The checks on the log and the state file come
  // after it because closing is what leads to the save.
  auto status = (*app)->run();
  checks.expect(status.ok() && status.value() == 0, "closing the window ends the loop with 0");

  checks.expect(log.created, "the engine was created inside the window");
  // An exact comparison: the order of the switches and the single space between them count too.
  checks.expect(log.browser_arguments ==
                    "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
                    "--autoplay-policy=no-user-gesture-required",
                "the browser arguments are exactly the fixed ones");
  win32::EngineSettings expected_settings;
  // Equality with a default-constructed value alone would still pass if a default changed, so the
  // important switches are also named one by one.
  checks.expect(log.settings == expected_settings && log.settings.scripts &&
                    !log.settings.dev_tools && !log.settings.zoom_control &&
                    !log.settings.pinch_zoom && !log.settings.swipe_navigation &&
                    log.settings.non_client_regions && !log.settings.status_bar &&
                    log.settings.default_context_menus,
                "the settings table");
  checks.expect(!log.scripts.empty() && log.scripts.front() == win32::page_bridge_script(),
                "the page-side bridge is the first document-start script");
  checks.expect(log.start_allowed && !log.external_allowed,
                "navigations go through the navigation handler");
  checks.expect(log.new_window_handled, "a denied new window is marked handled");
  checks.expect(log.internal_status == 200 &&
                    log.internal_body ==
                        "served http://vorna.localhost/index.html for http://vorna.localhost",
                "internal-origin requests are answered by the page server off the main thread");
  checks.expect(log.refusal_reply ==
                    R"({"__vornaIpcReply":7,"error":"Command plugin:opener|open_url not allowed"})",
                "a page request is refused with the gate's text (" + log.refusal_reply + ")");
  // Only the number and the presence of an error are fixed here; the wording is left open, unlike
  // for request 7.
  checks.expect(log.unknown_reply.find(R"("__vornaIpcReply":8,"error")") != std::string::npos,
                "every bridge request gets an answer");
  checks.expect(!log.non_bridge_answered, "messages that are not bridge requests are dropped");

  const std::string data_folder = win32::to_utf8(log.data_folder);
  // The path is built from the wide string, not from the UTF-8 copy made for printing, so
  // characters outside ASCII survive.
  checks.expect(std::filesystem::is_directory(std::filesystem::path(log.data_folder)),
                "the web data folder exists: " + data_folder);
  auto state_folder = integration::state_folder(IDENTIFIER);
  checks.expect(state_folder.ok() && std::filesystem::exists(*state_folder / ".window-state.json"),
                "the window-state file was written: " +
                    (state_folder.ok() ? state_folder->string() : std::string("?")));
  std::printf("data-folder: %s\n", data_folder.c_str());
  if (state_folder.ok()) std::printf("state-folder: %s\n", state_folder->string().c_str());
  return checks.finish();
}
