/*
 * Collects the parts of an application step by step and turns them into one running object with
 * its plug-ins initialised. The setters return the builder for chaining and do nothing once
 * build() has taken the state.
 */
#include <utility>

#include "shell/core/app_impl.h"
#include "shell/core/backend.h"
#include "shell/shell.h"

namespace vorna::shell {

struct AppBuilder::State {
  std::unique_ptr<Backend> backend;
  std::vector<Plugin> plugins;
  SetupHook setup;
  ReportLine report;
};

AppBuilder::AppBuilder(std::unique_ptr<Backend> backend)
    : state_(std::make_unique<State>(State{std::move(backend), {}, {}, {}})) {}
AppBuilder::~AppBuilder() = default;
AppBuilder::AppBuilder(AppBuilder&&) noexcept = default;
AppBuilder& AppBuilder::operator=(AppBuilder&&) noexcept = default;

AppBuilder& AppBuilder::plugin(Plugin plugin) {
  if (state_) state_->plugins.push_back(std::move(plugin));
  return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
  if (state_) state_->setup = std::move(hook);
  return *this;
}

AppBuilder& AppBuilder::report_lines(ReportLine report) {
  if (state_) state_->report = std::move(report);
  return *this;
}

Result<std::unique_ptr<App>> AppBuilder::build(AppContext context) {
  if (!state_ || !state_->backend) {
    return make_error("the application builder has no platform (already built?)");
  }
  // Taking the state makes the builder single use: even after a plug-in fails to initialise, a
  // second build() returns the error above.
  auto state = std::move(state_);
  auto app = std::make_unique<AppImpl>(std::move(state->backend), std::move(state->plugins),
                                       std::move(state->setup), std::move(context));
  // Windows copy the report function when their view spec is made, so it is set before plug-in
  // code runs.
  app->set_report_line(std::move(state->report));
  if (auto initialized = app->initialize_plugins(); !initialized) return initialized.error();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace vorna::shell
