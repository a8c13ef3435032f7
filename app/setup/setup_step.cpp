#include "app/setup/setup_step.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/navigation/navigation_policy.h"
#include "app/probe/start_page.h"
#include "shell/core/engine_proxy.h"

namespace vorna::setup {
namespace {

class FunctionLauncher final : public navigation::ExternalLauncher {
 public:
  explicit FunctionLauncher(SystemLauncher launch) : launch_(std::move(launch)) {}
  Result<void> open(std::string_view url) override {
    if (!launch_) return make_error("no system handler launcher");
    return launch_(url);
  }

 private:
  SystemLauncher launch_;
};

// The main window and the check's answer meet here, in whichever order they come (on Windows
// the answer may arrive while the window is still being made: its creation runs the loop).
// Main thread only.
struct PendingStart {
  shell::WindowConfigEntry working_copy;
  FatalStop fatal;
  shell::ReportLine log;
  shell::Window* window = nullptr;
  std::optional<bool> reachable;
  bool started = false;
};

std::string start_page_line(const shell::StartUrl& start_url) {
  std::string line("start page: ");
  if (start_url.kind == shell::StartUrl::Kind::BuiltinPage) line.append("built-in ");
  return line.append(start_url.value);
}

void start_when_ready(shell::App& app, PendingStart& pending) {
  if (pending.window == nullptr || !pending.reachable || pending.started) return;
  pending.started = true;
  probe::choose_start_page(pending.working_copy, *pending.reachable);
  if (pending.log) pending.log(start_page_line(pending.working_copy.start_url));
  auto started = app.start_window(*pending.window, pending.working_copy.start_url);
  if (!started && pending.fatal) {
    pending.fatal(std::string(SETUP_FAILURE_PREFIX) + started.message());
  }
}

// A launcher for the handlers that hands the URL to `background` and returns at once. The
// outcome may come after the App is gone: the late poster then drops the line.
SystemLauncher reporting_on_main_thread(BackgroundLauncher background,
                                        std::function<void(std::function<void()>)> post,
                                        std::ostream& err) {
  return [background = std::move(background), post = std::move(post),
          &err](std::string_view url) -> Result<void> {
    background(std::string(url), [post, &err](Result<void> opened) {
      if (opened) return;
      std::string line(navigation::OPEN_OUTSIDE_FAILURE_PREFIX);
      line.append(opened.message()).push_back('\n');
      post([&err, line = std::move(line)] { err << line << std::flush; });
    });
    return success();
  };
}

// The log names the link a failed launch was for (cut down to its scheme and host by the log);
// standard error keeps its one line.
constexpr std::string_view LINK_NOT_OPENED = "link not opened outside: ";

SystemLauncher logging_failures(SystemLauncher launch, shell::ReportLine log) {
  return [launch = std::move(launch), log = std::move(log)](std::string_view url) -> Result<void> {
    auto opened = launch ? launch(url) : Result<void>(make_error("no system handler launcher"));
    if (!opened) log(std::string(LINK_NOT_OPENED).append(url));
    return opened;
  };
}

BackgroundLauncher logging_failures(BackgroundLauncher launch, shell::ReportLine log) {
  return [launch = std::move(launch), log = std::move(log)](
             std::string url, std::function<void(Result<void>)> done) {
    launch(url, [url, done = std::move(done), log](Result<void> opened) {
      if (!opened) log(std::string(LINK_NOT_OPENED).append(url));
      done(std::move(opened));
    });
  };
}

}  // namespace

const shell::WindowConfigEntry* find_main_entry(const std::vector<shell::WindowConfigEntry>& list) {
  for (const auto& entry : list) {
    if (std::string_view(entry.label) == MAIN_WINDOW_LABEL) return &entry;
  }
  return nullptr;
}

shell::NavigationHandler make_navigation_handler(SystemLauncher launcher, std::ostream& err) {
  auto shared = std::make_shared<FunctionLauncher>(std::move(launcher));
  return [shared, &err](const std::string& url) {
    const auto decision =
        navigation::decide_navigation(url, navigation::program_navigation_context(), *shared, err);
    return decision == navigation::NavigationDecision::Allow ? shell::NavigationDecision::Allow
                                                             : shell::NavigationDecision::Refuse;
  };
}

shell::NewWindowHandler make_new_window_handler(SystemLauncher launcher, std::ostream& err) {
  auto shared = std::make_shared<FunctionLauncher>(std::move(launcher));
  // The requested features are taken by value and released unread when the handler returns.
  return [shared, &err](const std::string& url, shell::WindowFeatures /*features*/) {
    const auto decision =
        navigation::decide_new_window(url, navigation::program_navigation_context(), *shared, err);
    return decision == navigation::NewWindowDecision::Allow ? shell::NewWindowResponse::Allow
                                                            : shell::NewWindowResponse::Deny;
  };
}

Result<void> run_setup_step(shell::App& app, const SetupParts& parts) {
  const shell::WindowConfigEntry* found = find_main_entry(app.window_configs());
  if (found == nullptr) {
    if (parts.fatal) parts.fatal(MAIN_WINDOW_NOT_FOUND);
    return make_error(std::string(MAIN_WINDOW_NOT_FOUND));
  }
  shell::WindowConfigEntry working_copy = *found;

  auto builder = app.window_builder(working_copy);
  if (!builder) return builder.error();
  std::ostream& err = parts.err ? *parts.err : std::cerr;
  SystemLauncher launcher =
      parts.background_launcher
          ? reporting_on_main_thread(parts.log
                                         ? logging_failures(parts.background_launcher, parts.log)
                                         : parts.background_launcher,
                                     app.late_poster(), err)
          : (parts.log ? logging_failures(parts.launcher, parts.log) : parts.launcher);
  builder->on_navigation(make_navigation_handler(launcher, err))
      .on_new_window(make_new_window_handler(launcher, err));
  if (!parts.probe) {
    if (parts.log) parts.log(start_page_line(working_copy.start_url));
    auto window = builder->build();
    if (!window) return window.error();
    // The shell owns the window; later code finds it by its label.
    return success();
  }

  // The check runs while the engine starts: its name lookup and connection no longer come
  // before the engine's own start and lookup of the same name.
  auto pending = std::make_shared<PendingStart>();
  pending->working_copy = working_copy;
  pending->fatal = parts.fatal;
  pending->log = parts.log;
  // The check goes through a configured proxy only in the form the web view takes it.
  auto work = [probe = parts.probe, proxy = shell::engine_proxy(working_copy), pending,
               &app]() -> std::function<void()> {
    const bool reachable = probe(proxy);
    return [pending, reachable, &app] {
      pending->reachable = reachable;
      start_when_ready(app, *pending);
    };
  };
  if (parts.run_beside) {
    parts.run_beside(app, std::move(work));
  } else {
    app.run_beside(std::move(work));
  }

  builder->start_later();
  auto window = builder->build();
  if (!window) return window.error();
  if (!parts.service_host.empty()) app.connect_ahead(parts.service_host);
  pending->window = *window;
  start_when_ready(app, *pending);
  return success();
}

shell::SetupHook make_setup_hook(SetupParts parts) {
  return [parts = std::move(parts)](shell::App& app) { return run_setup_step(app, parts); };
}

}  // namespace vorna::setup
