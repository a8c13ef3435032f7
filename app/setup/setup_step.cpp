#include "app/setup/setup_step.h"

#include <memory>
#include <string>
#include <utility>

#include "app/navigation/navigation_policy.h"
#include "app/probe/start_page.h"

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

  if (parts.probe) probe::choose_start_page(working_copy, parts.probe(working_copy.proxy_url));

  auto builder = app.window_builder(working_copy);
  if (!builder) return builder.error();
  std::ostream& err = parts.err ? *parts.err : std::cerr;
  builder->on_navigation(make_navigation_handler(parts.launcher, err))
      .on_new_window(make_new_window_handler(parts.launcher, err));

  auto window = builder->build();
  if (!window) return window.error();
  // The shell owns the window; later code finds it by its label.
  return success();
}

shell::SetupHook make_setup_hook(SetupParts parts) {
  return [parts = std::move(parts)](shell::App& app) { return run_setup_step(app, parts); };
}

}  // namespace vorna::setup
