/*
 * Ties one store to the shell's plug-in hooks: the file is loaded at initialization, each created
 * window is handed to the store, and the cache is written at exit. The handlers and the commands
 * hold shared pointers to the same store, so they work on one cache.
 */
#include "app/integration/window_state/window_state.h"

#include <memory>

#include "app/integration/window_state/window_state_commands.h"
#include "app/integration/window_state/window_state_store.h"

namespace vorna::integration {

shell::Plugin make_window_state_plugin(WindowStateSettings settings) {
  auto store = std::make_shared<WindowStateStore>(std::move(settings));

  shell::Plugin plugin;
  plugin.name = "window-state";
  // An unreadable file does not fail the start; the run then begins with no remembered windows.
  plugin.initialize = [store](shell::PluginContext&) -> Result<void> {
    store->set_up();
    return success();
  };
  // The recorder refers to the store, which these handlers keep alive with the application.
  plugin.on_window_created = [store](shell::App&, shell::Window& window) {
    store->window_ready(window);
  };
  plugin.on_exit = [store](shell::App& app) {
    auto saved = store->save(app, store->settings().flags);
    if (!saved && store->settings().report_save_failure) {
      store->settings().report_save_failure("window state not saved: " + saved.message());
    }
  };
  plugin.commands = window_state_commands(store);
  return plugin;
}

shell::Plugin make_window_state_plugin(std::string identifier,
                                       std::function<void(const std::string&)> report) {
  WindowStateSettings settings;
  settings.identifier = std::move(identifier);
  settings.report_save_failure = std::move(report);
  return make_window_state_plugin(std::move(settings));
}

}  // namespace vorna::integration
