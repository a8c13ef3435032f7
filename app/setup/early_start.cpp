// The part of start-up that runs before the window shell is loaded: a later copy ends here,
// having loaded nothing of the window shell or the web engine.
#include <optional>
#include <string>
#include <utility>

#include "app/setup/startup.h"

namespace vorna::setup {
namespace {

constexpr int FATAL_STATUS = 101;

}  // namespace

EarlyStart run_early_start(const StartupParts& parts) {
  EarlyStart early;
  auto fatal = [&](std::string message) {
    if (parts.setup.fatal) parts.setup.fatal(message);
    early.status = FATAL_STATUS;
    return std::move(early);
  };

  std::optional<Result<config::ConfigBundle>> built;
  auto thread = parts.run_config_thread(CONFIG_THREAD_STACK_SIZE, [&] {
    built.emplace(parts.build_bundle
                      ? parts.build_bundle()
                      : Result<config::ConfigBundle>(make_error("no configuration")));
  });
  if (!thread) return fatal(std::string(THREAD_FAILURE_PREFIX) + thread.message());
  if (!built || !*built) {
    std::string report = built ? built->message() : std::string("the configuration thread ended");
    report.append("\n").append(BUNDLE_FAILURE_LINE);
    return fatal(std::move(report));
  }

  // Every copy needs a display, the first or a later one.
  if (parts.check_display) {
    auto display = parts.check_display();
    if (!display) return fatal(std::string(RUN_FAILURE_PREFIX) + display.message());
  }
  if (parts.hand_off_to_running_copy && parts.hand_off_to_running_copy()) {
    early.status = 0;
    return early;
  }
  early.bundle.emplace(std::move(**built));
  return early;
}

}  // namespace vorna::setup
