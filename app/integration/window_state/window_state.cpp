#include "app/integration/window_state/window_state.h"

namespace vorna::integration {

shell::Plugin make_window_state_plugin(WindowStateSettings settings) {
  (void)settings;
  shell::Plugin plugin;
  plugin.name = "window-state";
  plugin.initialize = [](shell::PluginContext&) -> Result<void> { return success(); };
  return plugin;
}

shell::Plugin make_window_state_plugin(std::string identifier) {
  WindowStateSettings settings;
  settings.identifier = std::move(identifier);
  return make_window_state_plugin(std::move(settings));
}

}  // namespace vorna::integration
