// The platform side of the shell: what gtk/, win32/ and headless/ implement for the core.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/shell.h"

namespace vorna::shell {

// Window base shared by every backend: keeps the listeners and delivers events.
class WindowBase : public Window {
 public:
  explicit WindowBase(std::string label) : label_(std::move(label)) {}

  // For a window created with WebViewSpec::start_later: loads the start URL (through the
  // navigation handler) and shows the window if its configuration says visible.
  virtual Result<void> begin(const std::string& start_url) = 0;
  // For a window still waiting for begin: lets the engine open a connection to https://host/
  // and start the page's process meanwhile, without navigating anywhere the user could see or
  // go back to. Nothing where the engine offers no such thing.
  virtual void connect_ahead(const std::string& /*host*/) {}
  const std::string& label() const override { return label_; }
  void listen(WindowEventListener listener) override { listeners_.push_back(std::move(listener)); }

  // Backends call this on the main thread for every platform event. Listeners may register
  // further listeners while an event is being delivered.
  void emit(const WindowEvent& event) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) {
      auto listener = listeners_[i];
      listener(*this, event);
    }
  }

 private:
  std::string label_;
  std::vector<WindowEventListener> listeners_;
};

// Everything a backend needs to create one window with its web view.
struct WebViewSpec;

// Makes the native window of a pop-up from the description the core prepared for it.
using PopupFactory = std::function<Result<std::unique_ptr<WindowBase>>(WebViewSpec view_spec)>;

struct WebViewSpec {
  WindowConfigEntry config;
  std::string start_url;  // absolute; a built-in page is already resolved to the internal origin
  // Make the window and its web view, but load nothing and keep the window hidden until
  // WindowBase::begin (start_url is empty then).
  bool start_later = false;
  std::string window_origin;  // for the internal-origin handler
  std::optional<Icon> icon;   // the default window icon when the entry has none
  std::string identifier;     // application identifier (per-user web data folder)
  ReportLine report_line;     // the support log's lines (web process failures); may be empty
  // Run at document start in the top frame of every page, in this order.
  std::vector<std::string> document_start_scripts;
  NavigationHandler navigation;  // may be empty: the engine's default
  NewWindowHandler new_window;   // may be empty: the engine's default

  // A request of the web view to the internal origin. Called on the main thread; the core
  // answers it on its worker pool and calls respond back on the main thread.
  std::function<void(HttpRequest request, std::function<void(HttpResponse)> respond)>
      internal_request;

  // A page->host request arriving from the page-side bridge. Called on the main thread.
  // reply runs once, on the main thread: a JSON text, or the refusal/error text.
  std::function<void(std::string command, std::string args_json, std::string page_url,
                     std::function<void(Result<std::string>)> reply)>
      page_request;

  // A new window the new-window handler allowed (window.open, a "_blank" link). The backend
  // calls it on the main thread while the engine waits for the new web view; the core prepares
  // the pop-up's description (its own label, this view's handlers and scripts) and hands it to
  // create, which makes the window around the engine's new view without loading anything.
  // Returns the registered window, or nothing when no window could be made.
  std::function<Window*(PopupFactory create)> open_popup;
};

// How the platform ends a run from outside the program's own windows. The core sets both
// before the loop runs; the platform calls them on the main thread.
struct EndRequests {
  // A termination request (SIGTERM, SIGHUP, SIGINT): ends the loop as a quit does.
  std::function<void(int exit_code)> quit;
  // The session ends under the program (Windows end-session, a lost X display): runs the exit
  // event at once, at most once per process; the platform ends the process afterwards.
  // windows_usable is false when the windows can no longer be asked anything (the display is
  // gone): the exit event then sees no window and keeps the last known records.
  std::function<void(bool windows_usable)> exit_event_now;
};

class Backend {
 public:
  virtual ~Backend() = default;

  EndRequests end_requests;

  // Origin of built-in pages on this platform ("vorna://localhost" on GTK,
  // "http://vorna.localhost" on Windows).
  virtual std::string internal_origin() const = 0;

  // Creates the native window and its web view, applies the entry's fields, installs the
  // handlers and scripts of the view_spec and starts loading view_spec.start_url. The handlers must
  // be in force before that first load.
  virtual Result<std::unique_ptr<WindowBase>> create_window(WebViewSpec view_spec) = 0;

  // Runs the platform loop: calls on_started once from inside the loop, returns the status
  // given to quit().
  virtual int run_loop(std::function<void()> on_started) = 0;
  // Asks the engine to resolve a host now (once a window made the engine's context).
  virtual void prefetch_dns(const std::string& /*host*/) {}
  // Ends run_loop with this status. Main thread.
  virtual void quit(int exit_code) = 0;
  // Queues a task for the main thread's loop. Safe from any thread, also before run_loop.
  virtual void post(std::function<void()> task) = 0;
  // The system, the web engine's version and the display's scale, for the support log's start
  // line ("Linux 6.1.0 x86_64, WebKitGTK 2.40.5, scale 1"). Empty where there is nothing to say.
  virtual std::string describe() const { return {}; }
  // See App::startup_notification_id. Platforms without start-up notification have none.
  virtual std::string startup_notification_id() const { return {}; }
  // See App::complete_startup.
  virtual void complete_startup(const std::string& /*startup_id*/) {}
};

}  // namespace vorna::shell
