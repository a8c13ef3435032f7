// An application on the headless platform with the program's real context: its access data
// decides page requests and its page server answers the internal origin.
#pragma once

#include <memory>
#include <string>

#include "app/config/config_bundle.h"
#include "app/setup/startup.h"
#include "shell/headless/headless.h"
#include "shell/shell.h"

namespace vorna::testing {

struct ProgramApp {
  shell::headless::HeadlessBackend* backend = nullptr;
  std::unique_ptr<shell::App> app;

  // Builds with the given plug-ins and a replaced context part when asked.
  static ProgramApp build(std::vector<shell::Plugin> plugins = {},
                          std::function<void(shell::AppContext&)> adjust = {}) {
    auto owned = std::make_unique<shell::headless::HeadlessBackend>();
    ProgramApp result;
    result.backend = owned.get();
    auto bundle = config::build_config_bundle();
    EXPECT_TRUE(bundle.ok());
    auto context = setup::make_app_context(
        std::make_shared<const config::ConfigBundle>(std::move(*bundle)), owned->internal_origin());
    if (adjust) adjust(context);
    shell::AppBuilder builder(std::move(owned));
    for (auto& plugin : plugins) builder.plugin(std::move(plugin));
    auto app = builder.build(std::move(context));
    EXPECT_TRUE(app.ok());
    if (app) result.app = std::move(*app);
    return result;
  }

  // A window outside the loop, on this start page.
  shell::headless::HeadlessWindow* open(shell::StartUrl start) {
    shell::WindowConfigEntry entry;
    entry.label = "main";
    entry.start_url = std::move(start);
    auto window = app->window_builder(entry)->build();
    EXPECT_TRUE(window.ok());
    return window ? static_cast<shell::headless::HeadlessWindow*>(*window) : nullptr;
  }
};

}  // namespace vorna::testing
