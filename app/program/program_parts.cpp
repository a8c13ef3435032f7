/*
 * Fills the first copy's StartupParts with closures that are called later: the platform opener,
 * the plug-in list, the reachability probe and the launchers for links. The closures that report
 * take their own copy of parts.log while add_first_copy_parts runs, so the log has to be set
 * before that call. An empty log is allowed and just means no lines are written.
 */
#include "app/program/program_parts.h"

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/config/service_host.h"
#include "app/integration/opener/opener.h"
#include "app/integration/opener/system_handler.h"
#include "app/integration/window_state/window_state.h"
#include "app/probe/probe.h"

namespace vorna::program {
namespace {

// duration_cast drops the fraction: a reachable outcome with route "direct" after 12.9 ms gives
// "check: reachable via direct in 12 ms".
std::string check_line(const probe::CheckOutcome& outcome, std::chrono::nanoseconds took) {
  std::string line(outcome.reachable ? "check: reachable via " : "check: unreachable via ");
  line.append(outcome.route).append(" in ");
  line.append(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  return line.append(" ms");
}

// The count leaves out the program path: a list of three items is reported as 2 arguments.
std::string handoff_line(std::size_t arguments) {
  return "hand-off received from a later copy (" + std::to_string(arguments) +
         " arguments): bringing the window forward";
}

}  // namespace

void add_first_copy_parts(setup::StartupParts& parts, SingleInstancePluginMaker single_instance) {
  parts.make_backend = [] { return shell::default_backend(); };
  // Held by a shared pointer: StartupParts is copied, and the maker may own the guard.
  auto maker = std::make_shared<SingleInstancePluginMaker>(std::move(single_instance));
  parts.plugins = [maker, log = parts.log](setup::BringMainForward bring_forward) {
    const std::string identifier(config::APP_IDENTIFIER);
    std::vector<shell::Plugin> plugins;
    // The handler holds copies of bring_forward and log, since it may run long after this plug-in
    // list has been returned.
    plugins.push_back((*maker)([bring_forward, log](std::vector<std::string> arguments, std::string,
                                                    std::string startup_id) {
      // The first item is the later copy's program path.
      if (log) log(handoff_line(arguments.empty() ? 0 : arguments.size() - 1));
      bring_forward(startup_id);
    }));
    plugins.push_back(
        integration::make_window_state_plugin(identifier, [log](const std::string& line) {
          if (log) log(line);
        }));
    plugins.push_back(integration::make_opener_plugin());
    return plugins;
  };
  parts.setup.probe = [log = parts.log](const std::optional<std::string>& configured_proxy) {
    // A steady clock keeps the measured time right even if the system time is changed during the
    // check.
    const auto began = std::chrono::steady_clock::now();
    auto outcome = probe::check_service_host(configured_proxy);
    if (log) log(check_line(outcome, std::chrono::steady_clock::now() - began));
    return outcome.reachable;
  };
  parts.setup.service_host = std::string(config::SERVICE_HOST);
  parts.setup.launcher = [](std::string_view url) {
    return integration::launch_system_handler(url);
  };
#ifdef _WIN32
  // Windows may ask the user which program opens a link, and a prompt must never run inside
  // the web view's event handler.
  parts.setup.background_launcher = [](std::string url, std::function<void(Result<void>)> done) {
    integration::launch_system_handler_in_background(std::move(url), std::move(done));
  };
#endif
}

}  // namespace vorna::program
