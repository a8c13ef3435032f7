// VORNA desktop: the program's entry. Wires the real platform, plug-ins, configuration, probe
// and system handler into the start-up sequence; every fatal failure ends in fatal() below.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/config_bundle.h"
#include "app/integration/opener/opener.h"
#include "app/integration/opener/system_handler.h"
#include "app/integration/single_instance/single_instance.h"
#include "app/integration/window_state/window_state.h"
#include "app/probe/probe.h"
#include "app/setup/startup.h"
#include "shell/shell.h"

namespace {

// The one fatal path: one report on standard error, then status 101.
[[noreturn]] void fatal(std::string_view message) {
  std::string report(message);
  report.push_back('\n');
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::exit(101);
}

std::vector<vorna::shell::Plugin> program_plugins(vorna::setup::BringMainForward bring_forward) {
  const std::string identifier(vorna::config::APP_IDENTIFIER);
  std::vector<vorna::shell::Plugin> plugins;
  plugins.push_back(vorna::integration::make_single_instance_plugin(
      identifier, [bring_forward](std::vector<std::string>, std::string, std::string startup_id) {
        bring_forward(startup_id);
      }));
  plugins.push_back(vorna::integration::make_window_state_plugin(identifier));
  plugins.push_back(vorna::integration::make_opener_plugin());
  return plugins;
}

}  // namespace

// Windows builds use the Unicode start-up code (-municode), whose entry is wmain; the command
// line itself is read by the single-instance guard from the system in UTF-16 either way.
#ifdef _WIN32
int wmain() {
#else
int main() {
#endif
  vorna::setup::StartupParts parts;
  parts.make_backend = [] { return vorna::shell::default_backend(); };
  parts.plugins = program_plugins;
  parts.build_bundle = [] { return vorna::config::build_config_bundle(); };
  parts.setup.probe = [] { return vorna::probe::probe_service_host(); };
  parts.setup.launcher = [](std::string_view url) {
    return vorna::integration::launch_system_handler(url);
  };
  parts.setup.fatal = [](std::string_view message) { fatal(message); };
  return vorna::setup::run_startup(std::move(parts));
}
