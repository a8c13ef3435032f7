// The desktop window shell: application builder with plug-ins, event loop, windows with an
// embedded web view, the internal origin and the page->host request channel.
// No GTK, WebKit or Win32 type appears here; a backend (gtk/, win32/, headless/) supplies them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/window_config.h"

namespace vorna::shell {

class App;
class Backend;  // platform side, see shell/core/backend.h
class Window;

// ---- Geometry (always physical pixels) ----------------------------------------------------

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

struct Monitor {
  std::string name;
  PhysicalPosition position;  // of the whole monitor, not its work area
  PhysicalSize size;
  double scale_factor = 1.0;
  // The part not taken by panels and task bars; an empty size: the whole monitor.
  PhysicalPosition work_position{};
  PhysicalSize work_size{};
};

// What a window's frame (title bar, borders) adds to its inner size, and the smallest inner
// size the window may take, on a monitor of a given scale.
struct WindowFrame {
  PhysicalSize frame{};
  PhysicalSize min_inner{};
};

// ---- Navigation hooks ---------------------------------------------------------------------

enum class NavigationDecision { Allow, Refuse };

// Allow: the page gets its new window, a pop-up window of the program whose web view has the
// opener's handlers, scripts and page->host channel (under a label of its own, "popup-<n>"); it
// closes with the configured window it came from. Deny: no window opens.
enum class NewWindowResponse { Allow, Deny };

// What the page asked for in window.open; handed over by value so the handler owns (and drops) it.
struct WindowFeatures {
  std::optional<PhysicalSize> size;
  std::optional<PhysicalPosition> position;
};

// Both are called on the main thread, for top-level navigations only, from the very first
// navigation (the start URL included). The URL is the engine's full serialisation.
using NavigationHandler = std::function<NavigationDecision(const std::string& url)>;
using NewWindowHandler =
    std::function<NewWindowResponse(const std::string& url, WindowFeatures features)>;

// ---- Internal origin ----------------------------------------------------------------------

using Header = std::pair<std::string, std::string>;

struct HttpRequest {
  std::string method;
  std::string url;  // full URL as the engine sent it
  std::vector<Header> headers;
  std::string body;
};

struct HttpResponse {
  int status = 200;
  std::string reason = "OK";
  std::vector<Header> headers;  // in order
  std::string body;
};

// Answers a request to the internal origin. Called on a worker-pool thread (never the main
// thread), possibly in parallel: it must be thread-safe. window_origin is the origin of the
// address the window was created with.
using InternalOriginHandler =
    std::function<HttpResponse(const HttpRequest& request, const std::string& window_origin)>;

// ---- Page -> host requests ----------------------------------------------------------------

// Where a request came from.
struct RequestOrigin {
  std::string window_label;
  std::string webview_label;
  std::string page_url;          // URL of the requesting document
  bool internal_origin = false;  // the page is served from the internal origin
};

// Admission of a request before any handler runs. Return nothing to let it through, or the
// refusal text with which the page's promise is rejected.
using RequestGate =
    std::function<std::optional<std::string>(std::string_view command, const RequestOrigin&)>;

// Completes a request: a JSON value text on success, the error text otherwise.
// May be called from any thread, exactly once.
using CommandReply = std::function<void(Result<std::string> json)>;

// A plug-in's host operation, reached as "plugin:" + plug-in name + "|" + command name.
// Called on the main thread with the request's argument object as JSON text.
using CommandHandler = std::function<void(App& app, const RequestOrigin& origin,
                                          const std::string& args_json, CommandReply reply)>;

// ---- Windows ------------------------------------------------------------------------------

enum class WindowEventKind { Moved, Resized, CloseRequested, Destroyed };

struct WindowEvent {
  WindowEventKind kind;
  PhysicalPosition position;  // Moved: new outer position
  PhysicalSize size;          // Resized: new inner size
};

using WindowEventListener = std::function<void(Window& window, const WindowEvent& event)>;

// A native window with its web view. Owned by the shell; handles are non-owning and stay
// valid until the window's Destroyed event has been delivered. All calls on the main thread.
class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;

  virtual Result<void> show() = 0;
  virtual Result<void> hide() = 0;
  virtual Result<void> unminimize() = 0;
  virtual Result<void> minimize() = 0;
  virtual Result<void> maximize() = 0;
  virtual Result<void> unmaximize() = 0;
  // Brings the window to the foreground with keyboard focus.
  virtual Result<void> set_focus() = 0;
  // As set_focus, for a start that a desktop launcher announced with this start-up
  // notification id (see App::startup_notification_id): the window manager weighs the
  // launch's own time against focus stealing, and the launcher's busy cursor ends. An empty
  // id is a plain set_focus.
  virtual Result<void> present_for_launch(std::string_view startup_id) = 0;
  virtual Result<void> set_fullscreen(bool on) = 0;
  virtual Result<void> set_decorations(bool on) = 0;
  virtual Result<void> set_inner_size(PhysicalSize size) = 0;
  virtual Result<void> set_outer_position(PhysicalPosition position) = 0;
  virtual Result<void> close() = 0;

  virtual Result<PhysicalSize> inner_size() const = 0;
  virtual Result<PhysicalPosition> outer_position() const = 0;
  virtual Result<bool> is_maximized() const = 0;
  virtual Result<bool> is_minimized() const = 0;
  virtual Result<bool> is_visible() const = 0;
  virtual Result<bool> is_decorated() const = 0;
  virtual Result<bool> is_fullscreen() const = 0;
  virtual Result<double> scale_factor() const = 0;
  virtual Result<std::string> title() const = 0;
  virtual Result<std::vector<Monitor>> available_monitors() const = 0;
  // The frame as it will be on a monitor of this scale factor (the window may be elsewhere).
  virtual Result<WindowFrame> frame_at_scale(double scale_factor) const = 0;

  // The URL the web view shows now.
  virtual Result<std::string> url() const = 0;

  // Listeners run on the main thread, in registration order.
  virtual void listen(WindowEventListener listener) = 0;
};

// Builds one window from a configuration entry. Obtained from App::window_builder.
class WindowBuilder {
 public:
  WindowBuilder(App& app, WindowConfigEntry config) : app_(&app), config_(std::move(config)) {}

  // Each replaces whatever handler the builder held.
  WindowBuilder& on_navigation(NavigationHandler handler) {
    navigation_ = std::move(handler);
    return *this;
  }
  WindowBuilder& on_new_window(NewWindowHandler handler) {
    new_window_ = std::move(handler);
    return *this;
  }
  // Makes the window and its web view without loading anything or showing the window; the
  // start page comes later, with App::start_window. Until then the window is not among
  // App::windows() and cannot be found by its label.
  WindowBuilder& start_later() {
    start_later_ = true;
    return *this;
  }

  // Creates the native window and its web view and starts loading the start URL. May dispatch
  // window messages while the web view is being created. The handle is non-owning.
  Result<Window*> build();

  const WindowConfigEntry& config() const { return config_; }
  const NavigationHandler& navigation_handler() const { return navigation_; }
  const NewWindowHandler& new_window_handler() const { return new_window_; }
  bool starts_later() const { return start_later_; }

 private:
  App* app_;
  WindowConfigEntry config_;
  NavigationHandler navigation_;
  NewWindowHandler new_window_;
  bool start_later_ = false;
};

// ---- Plug-ins -----------------------------------------------------------------------------

// What a plug-in's initialisation hook may do while the application is built.
class PluginContext {
 public:
  virtual ~PluginContext() = default;
  virtual App& app() = 0;
  // A script run at document start in the top frame of every page of every web view.
  virtual void add_document_start_script(std::string script) = 0;
  // Ends the process once this hook returns, with the given status, before anything else
  // is initialised and before the loop (and so the setup step) runs.
  virtual void end_process(int exit_code) = 0;
};

struct Plugin {
  std::string name;  // lower case with hyphens
  // Called while the application is built, in registration order. An error fails the build.
  std::function<Result<void>(PluginContext&)> initialize;
  // Right after a configured window and its web view have been created (before the builder
  // returns). Pop-ups opened by pages are not configured windows and do not come here.
  std::function<void(App&, Window&)> on_window_created;
  // When the loop starts, before the setup step.
  std::function<void(App&)> on_run;
  // The exit event: the loop has ended (a quit, the last window closed, a termination
  // signal, the end of the session). Windows that are still open still exist and can be
  // asked for their state. Runs once per process, and not at all when the start failed.
  std::function<void(App&)> on_exit;
  // After every plug-in's exit event: let go of what another copy of the program waits for
  // (the single-instance lock), so that it finds everything the exit event wrote.
  std::function<void(App&)> after_exit;
  // Host operations by command name.
  std::map<std::string, CommandHandler, std::less<>> commands;
};

// ---- Application --------------------------------------------------------------------------

// What the program hands the shell when the application is built.
// A line for the program's support log only (never standard error); may be called from any
// thread.
using ReportLine = std::function<void(std::string_view line)>;

struct AppContext {
  std::string identifier;  // names per-user folders (web data) of the shell
  std::vector<WindowConfigEntry> windows;
  std::optional<Icon> default_window_icon;  // for windows without an icon of their own
  InternalOriginHandler internal_origin_handler;
  RequestGate request_gate;
};

using SetupHook = std::function<Result<void>(App&)>;

// The shell's own request for channel data: passes without a permission check.
inline constexpr std::string_view CHANNEL_DATA_COMMAND = "__vorna_ipc_fetch_channel_data";

class App {
 public:
  virtual ~App() = default;

  virtual const AppContext& context() const = 0;
  const std::vector<WindowConfigEntry>& window_configs() const { return context().windows; }

  // The origin of built-in pages on this platform, e.g. "vorna://localhost".
  virtual std::string internal_origin() const = 0;

  virtual Result<WindowBuilder> window_builder(const WindowConfigEntry& entry) = 0;
  virtual Window* get_window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;

  // Runs a task on the main thread's loop. Safe from any thread.
  virtual void post(std::function<void()> task) = 0;
  // post() for work that may end after the App is gone (a worker thread's answer): the function
  // may be kept and called from any thread at any time; once the App has shut down it drops
  // the task.
  virtual std::function<void(std::function<void()>)> late_poster() = 0;

  // Runs `work` on a thread of its own that is never joined (it may block in a name lookup,
  // which cannot be cancelled, and a quit must not wait for it). The task it returns runs on
  // the main thread, unless the application has ended first.
  virtual void run_beside(std::function<std::function<void()>()> work) = 0;

  // Gives a window built with start_later() its start page: the web view loads it, the window
  // shows as its configuration says, and the window's origin (what the internal-origin handler
  // is told) is fixed now. The plug-ins see the window from here on. Main thread.
  virtual Result<void> start_window(Window& window, const StartUrl& start_url) = 0;

  // Asks the web engine to resolve a host name and open an HTTPS connection to it now, ahead
  // of the first load that needs it; a window still waiting for its start page (start_later)
  // also gets its page process started. Nothing happens where the engine offers no such thing.
  virtual void connect_ahead(std::string_view host) = 0;

  // The start-up notification id a desktop launcher gave this process (X11's
  // DESKTOP_STARTUP_ID), or empty. A later copy that hands off passes it on, so that the
  // running copy's window comes forward as the launch the user asked for.
  virtual std::string startup_notification_id() const = 0;
  // Tells the launcher of a start (its start-up notification id) that the start is over, where
  // no window of ours takes the id to end it when it maps. Main thread.
  virtual void complete_startup(std::string_view /*startup_id*/) {}

  // Ends the loop with this status (0 for a plain quit).
  virtual void exit(int exit_code) = 0;

  // Runs the event loop: creates the auto-created windows, calls the setup step once, then
  // processes events until the last window closes (0), a quit (0) or an exit request (its
  // code). An error is a failed setup step; the loop has ended without running further.
  virtual Result<int> run() = 0;

 protected:
  friend class WindowBuilder;
  virtual Result<Window*> build_window(const WindowBuilder& builder) = 0;
};

inline Result<Window*> WindowBuilder::build() {
  return app_->build_window(*this);
}

class AppBuilder {
 public:
  explicit AppBuilder(std::unique_ptr<Backend> backend);
  ~AppBuilder();
  AppBuilder(AppBuilder&&) noexcept;
  AppBuilder& operator=(AppBuilder&&) noexcept;

  // Plug-ins initialise in registration order.
  AppBuilder& plugin(Plugin plugin);
  // Replaces the default setup step (which does nothing).
  AppBuilder& setup(SetupHook hook);
  // Where the shell's lines for the support log go (web process failures, busy pages, a session
  // that ends under the program). None by default.
  AppBuilder& report_lines(ReportLine report);

  // Creates the event loop and initialises the plug-ins. When a plug-in asked to end the
  // process, the returned App's run() returns that status at once.
  Result<std::unique_ptr<App>> build(AppContext context);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The real platform of this build: GTK + WebKitGTK on Linux, Win32 + WebView2 on Windows.
Result<std::unique_ptr<Backend>> default_backend();

}  // namespace vorna::shell
