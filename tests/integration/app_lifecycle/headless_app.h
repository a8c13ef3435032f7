// An application on the headless platform, as the tests of this folder build it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/headless/headless.h"
#include "shell/shell.h"

namespace vorna::shell::testing {

// A loop with nothing left to do ends with this status, so a test that forgets to end its
// loop fails instead of hanging.
inline constexpr int IDLE_STATUS = 77;

struct HeadlessApp {
  headless::HeadlessBackend* backend;
  AppBuilder builder;

  HeadlessApp() : HeadlessApp(std::make_unique<headless::HeadlessBackend>()) {}
  explicit HeadlessApp(std::unique_ptr<headless::HeadlessBackend> owned)
      : backend(owned.get()), builder(std::move(owned)) {
    backend->set_idle_exit(IDLE_STATUS);
  }
};

inline WindowConfigEntry entry(std::string label, bool auto_create = false,
                               StartUrl start = StartUrl::builtin_page("index.html")) {
  WindowConfigEntry config;
  config.label = std::move(label);
  config.auto_create = auto_create;
  config.start_url = std::move(start);
  return config;
}

inline AppContext context_with(std::vector<WindowConfigEntry> windows) {
  AppContext context;
  context.identifier = "test.vorna";
  context.windows = std::move(windows);
  return context;
}

}  // namespace vorna::shell::testing
