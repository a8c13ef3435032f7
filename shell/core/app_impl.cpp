#include "shell/core/app_impl.h"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "shell/core/page_request.h"
#include "shell/core/start_url.h"

namespace vorna::shell {
namespace {

HttpResponse plain_response(int status, std::string reason) {
  HttpResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  return response;
}

// Completes a plug-in command exactly once, always on the main thread. A handler that drops
// its reply without calling it still settles the page's pending call.
class ReplyOnce {
 public:
  ReplyOnce(std::shared_ptr<MainThreadPoster> poster,
            std::function<void(Result<std::string>)> reply)
      : poster_(std::move(poster)), reply_(std::move(reply)) {}
  ReplyOnce(const ReplyOnce&) = delete;
  ReplyOnce& operator=(const ReplyOnce&) = delete;
  ~ReplyOnce() {
    if (reply_) complete(make_error("the command ended without a reply"));
  }

  void complete(Result<std::string> result) {
    std::function<void(Result<std::string>)> reply;
    {
      std::lock_guard lock(mutex_);
      reply.swap(reply_);
    }
    if (!reply) return;
    poster_->post([reply = std::move(reply), result = std::move(result)]() mutable {
      reply(std::move(result));
    });
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<MainThreadPoster> poster_;
  std::function<void(Result<std::string>)> reply_;
};

// A pop-up is a plain window of the shell's standard size around a web view that behaves
// like its opener's: the same engine options and look, nothing of the opener's frame.
WindowConfigEntry popup_config(const WindowConfigEntry& opener, std::string label) {
  WindowConfigEntry entry;
  entry.label = std::move(label);
  entry.auto_create = false;
  entry.width = 800.0;
  entry.height = 600.0;
  entry.center = true;
  entry.theme = opener.theme;
  entry.transparent = opener.transparent;
  entry.background_color = opener.background_color;
  entry.drag_drop = opener.drag_drop;
  entry.incognito = opener.incognito;
  entry.zoom_hotkeys_enabled = opener.zoom_hotkeys_enabled;
  entry.javascript_disabled = opener.javascript_disabled;
  entry.devtools = opener.devtools;
  entry.user_agent = opener.user_agent;
  entry.proxy_url = opener.proxy_url;
  entry.data_directory = opener.data_directory;
  entry.additional_browser_args = opener.additional_browser_args;
  return entry;
}

}  // namespace

class AppImpl::Context final : public PluginContext {
 public:
  explicit Context(AppImpl& app) : app_(app) {}
  App& app() override { return app_; }
  void add_document_start_script(std::string script) override {
    app_.document_start_scripts_.push_back(std::move(script));
  }
  void end_process(int exit_code) override { end_code_ = exit_code; }
  const std::optional<int>& end_code() const { return end_code_; }

 private:
  AppImpl& app_;
  std::optional<int> end_code_;
};

AppImpl::AppImpl(std::unique_ptr<Backend> backend, std::vector<Plugin> plugins, SetupHook setup,
                 AppContext context)
    : backend_(std::move(backend)),
      poster_(std::make_shared<MainThreadPoster>(*backend_)),
      plugins_(std::move(plugins)),
      setup_(std::move(setup)),
      context_(std::move(context)),
      pool_(default_task_pool_size()) {
  backend_->end_requests.quit = [this](int exit_code) { exit(exit_code); };
  backend_->end_requests.exit_event_now = [this](bool windows_usable) {
    run_exit_event(windows_usable);
    // The platform ends the process with 0 right after this: no later end line is written.
    if (report_line_) {
      report_line_(windows_usable ? "end: the session ends, status 0"
                                          : "end: the display was lost, status 0");
    }
  };
}

AppImpl::~AppImpl() {
  backend_->end_requests = EndRequests{};
  // Late replies and answers are dropped from here on; the workers finish what they hold.
  poster_->shut_down();
  pool_.shutdown();
  auto windows = std::move(windows_);
  windows.clear();
  closed_.clear();
}

Result<void> AppImpl::initialize_plugins() {
  std::set<std::string, std::less<>> names;
  for (const auto& plugin : plugins_) {
    // Two plug-ins of one name would make "plugin:<name>|..." ambiguous.
    if (!names.insert(plugin.name).second) {
      return make_error("plug-in \"" + plugin.name + "\" is registered twice");
    }
  }
  for (auto& plugin : plugins_) {
    if (!plugin.initialize) continue;
    Context context(*this);
    if (auto initialized = plugin.initialize(context); !initialized) return initialized;
    if (context.end_code()) {
      end_process_code_ = context.end_code();
      break;
    }
  }
  return success();
}

Result<WindowBuilder> AppImpl::window_builder(const WindowConfigEntry& entry) {
  return WindowBuilder(*this, entry);
}

Window* AppImpl::get_window(std::string_view label) {
  for (const auto& window : windows_) {
    if (window->label() == label && !unstarted_.contains(window.get())) return window.get();
  }
  return nullptr;
}

std::vector<Window*> AppImpl::windows() {
  std::vector<Window*> result;
  result.reserve(windows_.size());
  for (const auto& window : windows_) {
    if (!unstarted_.contains(window.get())) result.push_back(window.get());
  }
  return result;
}

void AppImpl::run_beside(std::function<std::function<void()>()> work) {
  auto run = [poster = poster_](const std::function<std::function<void()>()>& task) {
    auto then = task();
    if (then) poster->post(std::move(then));
  };
  try {
    // Detached on purpose: the process may end while the work still waits in a system call.
    std::thread(run, work).detach();
  } catch (const std::system_error&) {
    // No thread to be had: the work runs here, as it would have before there were threads.
    run(work);
  }
}

Result<void> AppImpl::start_window(Window& window, const StartUrl& start_url) {
  const auto waiting = unstarted_.find(&window);
  if (waiting == unstarted_.end()) return make_error("the window is not waiting for its start");
  auto start = resolve_start_url(start_url, backend_->internal_origin());
  if (!start) return start.error();
  auto origin = origin_of(*start);
  if (!origin) return origin.error();
  *waiting->second = *origin;
  unstarted_.erase(waiting);
  auto& base = static_cast<WindowBase&>(window);
  // The plug-ins first, while the window is still hidden: a restored place, size or maximised
  // state is then already the first frame the user sees, and the window is shown before its
  // start page is asked for.
  for (auto& plugin : plugins_) {
    if (plugin.on_window_created) plugin.on_window_created(*this, base);
  }
  if (auto begun = base.begin(*start); !begun) return begun.error();
  return success();
}

void AppImpl::connect_ahead(std::string_view host) {
  const std::string name(host);
  backend_->prefetch_dns(name);
  for (auto& window : windows_) {
    if (unstarted_.contains(window.get())) window->connect_ahead(name);
  }
}

void AppImpl::exit(int exit_code) {
  if (exit_requested_) return;
  exit_requested_ = true;
  if (loop_running_) {
    backend_->quit(exit_code);
  } else if (!ran_) {
    early_exit_code_ = exit_code;
  }
}

Result<int> AppImpl::run() {
  if (ran_) return make_error("the application has already run");
  ran_ = true;
  if (end_process_code_) return *end_process_code_;
  if (early_exit_code_) return *early_exit_code_;

  loop_running_ = true;
  const int status = backend_->run_loop([this] { on_loop_started(); });
  loop_running_ = false;

  // A start that failed leaves the user's files as they were: no exit event runs for a
  // window that never existed.
  if (setup_error_) {
    drop_windows();
    return *setup_error_;
  }
  // Windows still open (a quit, a termination signal) are asked for their state first.
  run_exit_event(/*windows_usable=*/true);
  drop_windows();
  return status;
}

void AppImpl::run_exit_event(bool windows_usable) {
  if (exit_event_ran_) return;
  exit_event_ran_ = true;
  if (!windows_usable) {
    // Nobody may ask them anything any more; the platform ends the process next.
    for (auto& window : windows_) abandoned_.push_back(std::move(window));
    windows_.clear();
  }
  for (auto& plugin : plugins_) {
    if (plugin.on_exit) plugin.on_exit(*this);
  }
  for (auto& plugin : plugins_) {
    if (plugin.after_exit) plugin.after_exit(*this);
  }
}

void AppImpl::drop_windows() {
  auto windows = std::move(windows_);
  windows_.clear();
  windows.clear();
  closed_.clear();
}

void AppImpl::on_loop_started() {
  auto fail = [this](Error error) {
    // An exit asked for while a window was being made (a platform whose engine runs the loop
    // meanwhile: the installer's close, the session's end) fails that creation; the run then
    // ends as asked, it did not fail to start.
    if (exit_requested_) return;
    setup_error_ = std::move(error);
    exit_requested_ = true;
    backend_->quit(1);
  };
  const auto entries = context_.windows;
  for (const auto& entry : entries) {
    if (!entry.auto_create) continue;
    auto builder = window_builder(entry);
    if (!builder) return fail(builder.error());
    if (auto window = builder->build(); !window) return fail(window.error());
  }
  for (auto& plugin : plugins_) {
    if (plugin.on_run) plugin.on_run(*this);
  }
  if (setup_) {
    if (auto done = setup_(*this); !done) fail(done.error());
  }
}

Result<Window*> AppImpl::build_window(const WindowBuilder& builder) {
  const WindowConfigEntry& config = builder.config();
  if (builder.starts_later()) {
    auto origin = std::make_shared<std::string>();
    WebViewSpec view_spec = make_view_spec(
        config, std::string(), origin, builder.navigation_handler(), builder.new_window_handler());
    view_spec.start_later = true;
    auto created = backend_->create_window(std::move(view_spec));
    if (!created) return created.error();
    WindowBase* window = register_window(std::move(*created));
    unstarted_.emplace(window, std::move(origin));
    return static_cast<Window*>(window);
  }
  const std::string internal = backend_->internal_origin();
  auto start = resolve_start_url(config.start_url, internal);
  if (!start) return start.error();
  auto origin = origin_of(*start);
  if (!origin) return origin.error();

  WebViewSpec view_spec =
      make_view_spec(config, std::move(*start), std::make_shared<std::string>(*origin),
                     builder.navigation_handler(), builder.new_window_handler());
  auto created = backend_->create_window(std::move(view_spec));
  if (!created) return created.error();
  WindowBase* window = register_window(std::move(*created));
  for (auto& plugin : plugins_) {
    if (plugin.on_window_created) plugin.on_window_created(*this, *window);
  }
  return static_cast<Window*>(window);
}

WebViewSpec AppImpl::make_view_spec(const WindowConfigEntry& config, std::string start_url,
                                    std::shared_ptr<std::string> window_origin,
                                    NavigationHandler navigation, NewWindowHandler new_window) {
  WebViewSpec view_spec;
  view_spec.config = config;
  view_spec.start_url = std::move(start_url);
  view_spec.window_origin = *window_origin;
  view_spec.icon = context_.default_window_icon;
  view_spec.identifier = context_.identifier;
  view_spec.report_line = report_line_;
  view_spec.document_start_scripts = document_start_scripts_;
  view_spec.navigation = navigation;
  view_spec.new_window = new_window;
  view_spec.internal_request = [this, window_origin](HttpRequest request,
                                                     std::function<void(HttpResponse)> respond) {
    answer_internal_request(*window_origin, std::move(request), std::move(respond));
  };
  view_spec.page_request = [this, label = config.label](
                               std::string command, std::string args_json, std::string page_url,
                               std::function<void(Result<std::string>)> reply) {
    handle_page_request(label, std::move(command), std::move(args_json), std::move(page_url),
                        std::move(reply));
  };
  // A pop-up's own pop-ups get the same handlers again.
  view_spec.open_popup = [this, label = config.label, config, window_origin,
                          navigation = std::move(navigation),
                          new_window = std::move(new_window)](PopupFactory create) {
    return open_popup(label, config, window_origin, navigation, new_window, create);
  };
  return view_spec;
}

std::string AppImpl::next_popup_label() {
  for (;;) {
    std::string label = "popup-" + std::to_string(++popups_opened_);
    const bool configured =
        std::any_of(context_.windows.begin(), context_.windows.end(),
                    [&](const WindowConfigEntry& entry) { return entry.label == label; });
    if (!configured && get_window(label) == nullptr) return label;
  }
}

Window* AppImpl::open_popup(const std::string& opener_label, const WindowConfigEntry& opener_config,
                            const std::shared_ptr<std::string>& window_origin,
                            const NavigationHandler& navigation, const NewWindowHandler& new_window,
                            const PopupFactory& create) {
  // The opener may already be closing (a page can open windows from its unload handler).
  if (get_window(opener_label) == nullptr || exit_requested_) return nullptr;
  std::string label = next_popup_label();
  WebViewSpec view_spec = make_view_spec(popup_config(opener_config, label), std::string(),
                                         window_origin, navigation, new_window);
  auto created = create(std::move(view_spec));
  if (!created) return nullptr;
  // Making the window may run the loop, in which the opener can close or the run end: a
  // pop-up without its opener would outlive the window it belongs to.
  if (get_window(opener_label) == nullptr || exit_requested_) {
    (void)(*created)->close();
    return nullptr;
  }
  const auto owner = popup_owners_.find(opener_label);
  popup_owners_[label] = owner != popup_owners_.end() ? owner->second : opener_label;
  // Not one of the configured windows: the plug-ins (window state among them) never see it.
  return register_window(std::move(*created));
}

WindowBase* AppImpl::register_window(std::unique_ptr<WindowBase> owned) {
  WindowBase* window = owned.get();
  window->listen([this](Window& source, const WindowEvent& event) {
    if (event.kind == WindowEventKind::Destroyed) on_window_destroyed(source);
  });
  windows_.push_back(std::move(owned));
  return window;
}

void AppImpl::on_window_destroyed(Window& window) {
  const auto found = std::find_if(windows_.begin(), windows_.end(),
                                  [&](const auto& owned) { return owned.get() == &window; });
  if (found == windows_.end()) return;
  const std::string label = window.label();
  unstarted_.erase(&window);
  closed_.push_back(std::move(*found));
  windows_.erase(found);
  popup_owners_.erase(label);
  // Pop-ups close with the configured window they came from.
  std::vector<std::string> orphans;
  for (const auto& [popup, owner] : popup_owners_) {
    if (owner == label) orphans.push_back(popup);
  }
  for (const auto& popup : orphans) {
    if (Window* orphan = get_window(popup)) (void)orphan->close();
  }
  // Not deleted here: the window is still delivering this event to its listeners.
  backend_->post([this] { release_closed_windows(); });
}

void AppImpl::release_closed_windows() {
  if (closed_.empty()) return;
  closed_.clear();
  if (windows_.empty() && loop_running_ && !exit_requested_) {
    exit_requested_ = true;
    backend_->quit(0);
  }
}

void AppImpl::handle_page_request(const std::string& window_label, std::string command,
                                  std::string args_json, std::string page_url,
                                  std::function<void(Result<std::string>)> reply) {
  RequestOrigin origin;
  origin.window_label = window_label;
  origin.webview_label = window_label;
  const auto page_origin = origin_of(page_url);
  origin.internal_origin = page_origin && *page_origin == backend_->internal_origin();
  origin.page_url = std::move(page_url);

  const PageRequestRoute route =
      route_page_request(command, origin, context_.request_gate, plugins_);
  switch (route.kind) {
    case PageRequestRoute::Kind::ChannelData:
      reply(std::string("null"));
      return;
    case PageRequestRoute::Kind::Refused:
      reply(make_error(route.refusal));
      return;
    case PageRequestRoute::Kind::Handler: {
      auto once = std::make_shared<ReplyOnce>(poster_, std::move(reply));
      CommandReply command_reply = [once](Result<std::string> result) {
        once->complete(std::move(result));
      };
      (*route.handler)(*this, origin, args_json, std::move(command_reply));
      return;
    }
  }
}

void AppImpl::answer_internal_request(const std::string& window_origin, HttpRequest request,
                                      std::function<void(HttpResponse)> respond) {
  if (!context_.internal_origin_handler) {
    respond(plain_response(404, "Not Found"));
    return;
  }
  // The pool is shut down before context_ goes away, so the handler outlives every task.
  const InternalOriginHandler* handler = &context_.internal_origin_handler;
  pool_.submit([handler, window_origin, request = std::move(request), respond = std::move(respond),
                poster = poster_]() mutable {
    HttpResponse response;
    try {
      response = (*handler)(request, window_origin);
    } catch (const std::exception&) {
      response = plain_response(500, "Internal Server Error");
    }
    poster->post([respond = std::move(respond), response = std::move(response)]() mutable {
      respond(std::move(response));
    });
  });
}

}  // namespace vorna::shell
