#include "app/program/program_parts.h"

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

void add_first_copy_parts(setup::StartupParts& parts, SingleInstancePluginMaker single_instance) {
  parts.make_backend = [] { return shell::default_backend(); };
  // Held by a shared pointer: StartupParts is copied, and the maker may own the guard.
  auto maker = std::make_shared<SingleInstancePluginMaker>(std::move(single_instance));
  parts.plugins = [maker](setup::BringMainForward bring_forward) {
    const std::string identifier(config::APP_IDENTIFIER);
    std::vector<shell::Plugin> plugins;
    plugins.push_back(
        (*maker)([bring_forward](std::vector<std::string>, std::string, std::string startup_id) {
          bring_forward(startup_id);
        }));
    plugins.push_back(integration::make_window_state_plugin(identifier));
    plugins.push_back(integration::make_opener_plugin());
    return plugins;
  };
  parts.setup.probe = [](const std::optional<std::string>& configured_proxy) {
    return probe::probe_service_host(configured_proxy);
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
