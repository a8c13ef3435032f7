#include "app/setup/startup.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/pages/page_server.h"
#include "app/pages/random_source.h"
#include "app/permissions/request_admission.h"

namespace vorna::setup {
namespace {

constexpr int FATAL_STATUS = 101;

std::string joined(std::string_view prefix, std::string_view detail) {
  std::string text;
  text.reserve(prefix.size() + detail.size());
  text.append(prefix).append(detail);
  return text;
}

shell::HttpResponse to_http_response(pages::Response response) {
  shell::HttpResponse http;
  http.status = response.status;
  http.reason = std::move(response.reason);
  http.headers = std::move(response.headers);
  http.body = std::move(response.body);
  return http;
}

// Later starts handed over before the main window started (the start still waits for the
// reachability check): kept, and done once the window starts. Main thread.
struct PendingLaunches {
  bool waiting = false;
  std::vector<std::string> startup_ids;  // the launchers' ids, each to be told the start is over

  void add(std::string_view startup_id) {
    waiting = true;
    if (!startup_id.empty()) startup_ids.emplace_back(startup_id);
  }
  // The launchers' busy cursors end, also when the window never comes.
  void complete(shell::App& app) {
    for (const auto& id : std::exchange(startup_ids, {})) app.complete_startup(id);
    waiting = false;
  }
};

shell::Plugin pending_launches_plugin(std::shared_ptr<PendingLaunches> pending) {
  shell::Plugin plugin;
  plugin.name = "pending-launches";
  plugin.on_window_created = [pending](shell::App& app, shell::Window& window) {
    if (window.label() != MAIN_WINDOW_LABEL || !pending->waiting) return;
    pending->complete(app);
    // The window maps as this run's own launch; the handed-over ones only bring it forward.
    bring_main_window_forward(app);
  };
  return plugin;
}

}  // namespace

void bring_main_window_forward(shell::App& app, std::string_view startup_id) {
  shell::Window* window = app.get_window(MAIN_WINDOW_LABEL);
  if (window == nullptr) return;
  // A window manager may refuse any one of these; the others are still worth trying.
  (void)window->unminimize();
  (void)window->show();
  (void)window->present_for_launch(startup_id);
}

shell::AppContext make_app_context(std::shared_ptr<const config::ConfigBundle> bundle,
                                   std::string internal_origin, shell::ReportLine log) {
  shell::AppContext context;
  context.identifier = bundle->identity().identifier;
  context.windows = bundle->windows();
  context.default_window_icon = bundle->default_window_icon();
  context.internal_origin_handler = [bundle, internal_origin = std::move(internal_origin), log](
                                        const shell::HttpRequest& request,
                                        const std::string& window_origin) {
    auto random = [&log] { return pages::random_u64_reporting(log); };
    return to_http_response(
        pages::serve_builtin_page(request.url, window_origin, internal_origin, bundle->pages(),
                                  bundle->security().content_security_policy, random));
  };
  context.request_gate = [bundle](std::string_view command,
                                  const shell::RequestOrigin& from) -> std::optional<std::string> {
    permissions::RequestOrigin origin;
    origin.window_label = from.window_label;
    origin.webview_label = from.webview_label;
    origin.url = from.page_url;
    origin.local = from.internal_origin;
    auto admission = permissions::admit_page_request(bundle->access_control(), command, origin);
    if (admission.passed()) return std::nullopt;
    return std::move(admission.refusal);
  };
  return context;
}

int run_with_bundle(StartupParts parts, config::ConfigBundle bundle) {
  const FatalStop& fatal_stop = parts.setup.fatal;
  auto fatal = [&](std::string message) {
    if (fatal_stop) fatal_stop(message);
    return FATAL_STATUS;
  };

  auto backend =
      parts.make_backend
          ? parts.make_backend()
          : Result<std::unique_ptr<shell::Backend>>(make_error("no window shell platform"));
  if (!backend) return fatal(joined(RUN_FAILURE_PREFIX, backend.message()));
  std::string internal_origin = (*backend)->internal_origin();
  if (parts.log) {
    std::string line("start: VORNA ");
    line.append(config::APP_VERSION);
    if (auto platform = (*backend)->describe(); !platform.empty())
      line.append(", ").append(platform);
    parts.log(line);
    if (!parts.setup.log) parts.setup.log = parts.log;
  }

  // The second-launch handler may only run once the application exists; until then (and after)
  // it finds nothing to bring forward. One that comes before the main window started waits
  // for it.
  auto app_slot = std::make_shared<shell::App*>(nullptr);
  auto pending = std::make_shared<PendingLaunches>();
  shell::AppBuilder builder(std::move(*backend));
  if (parts.plugins) {
    for (auto& plugin : parts.plugins([app_slot, pending](std::string_view startup_id) {
           if (*app_slot == nullptr) return;
           if ((*app_slot)->get_window(MAIN_WINDOW_LABEL) == nullptr) {
             pending->add(startup_id);
             return;
           }
           bring_main_window_forward(**app_slot, startup_id);
         })) {
      builder.plugin(std::move(plugin));
    }
    builder.plugin(pending_launches_plugin(pending));
  }
  builder.setup(make_setup_hook(parts.setup)).report_lines(parts.log);

  auto shared_bundle = std::make_shared<const config::ConfigBundle>(std::move(bundle));
  auto app = builder.build(
      make_app_context(std::move(shared_bundle), std::move(internal_origin), parts.log));
  if (!app) return fatal(joined(RUN_FAILURE_PREFIX, app.message()));

  *app_slot = app->get();
  auto status = (*app)->run();
  *app_slot = nullptr;
  pending->complete(**app);
  if (!status) return fatal(joined(SETUP_FAILURE_PREFIX, status.message()));
  return *status;
}

int run_startup(StartupParts parts) {
  EarlyStart early = run_early_start(parts);
  if (!early.bundle) return early.status;
  return run_with_bundle(std::move(parts), std::move(*early.bundle));
}

}  // namespace vorna::setup
