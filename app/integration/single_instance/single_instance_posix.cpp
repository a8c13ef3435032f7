#include "app/integration/single_instance/single_instance.h"

namespace vorna::integration {

shell::Plugin make_single_instance_plugin(std::string identifier,
                                          SecondLaunchHandler second_launch_handler) {
  (void)identifier;
  (void)second_launch_handler;
  shell::Plugin plugin;
  plugin.name = "single-instance";
  plugin.initialize = [](shell::PluginContext&) -> Result<void> { return success(); };
  return plugin;
}

}  // namespace vorna::integration
