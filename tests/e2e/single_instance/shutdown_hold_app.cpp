// A first copy whose shut-down can be held open: the program's own guard and window-state
// store on the headless platform, with a plug-in between them whose exit event waits. A start
// of the real program during that wait must neither be handed to this ending copy nor run
// beside it.
//   shutdown_hold_app HOLD_MS
// Prints "ready" once armed with its window at 333,222 (1111 x 777); a line on standard input
// ends the run; prints "holding" when the shut-down is held open, "released" when it goes on.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include "app/config/config_bundle.h"
#include "app/integration/single_instance/single_instance.h"
#include "app/integration/window_state/window_state.h"
#include "shell/headless/headless.h"

namespace {

void say(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const auto hold = std::chrono::milliseconds(std::stoi(argv[1]));
  const std::string identifier(vorna::config::APP_IDENTIFIER);

  vorna::shell::AppBuilder builder(std::make_unique<vorna::shell::headless::HeadlessBackend>());
  builder.plugin(vorna::integration::make_single_instance_plugin(
      identifier, [](std::vector<std::string>, std::string, std::string) { say("handed"); }));
  vorna::shell::Plugin holder;
  holder.name = "hold-shut-down-open";
  holder.on_exit = [hold](vorna::shell::App&) {
    say("holding");
    std::this_thread::sleep_for(hold);
    say("released");
  };
  builder.plugin(std::move(holder));
  builder.plugin(vorna::integration::make_window_state_plugin(identifier));
  builder.setup([](vorna::shell::App& app) -> vorna::Result<void> {
    vorna::shell::WindowConfigEntry entry;
    entry.auto_create = false;
    entry.x = 333;
    entry.y = 222;
    entry.width = 1111;
    entry.height = 777;
    auto window = app.window_builder(entry)->build();
    if (!window.ok()) return window.error();
    say("ready");
    return vorna::success();
  });
  auto app = builder.build(vorna::shell::AppContext{identifier, {}, {}, {}, {}});
  if (!app.ok()) return 101;
  vorna::shell::App* running = app->get();
  std::thread([running] {
    std::string line;
    std::getline(std::cin, line);
    running->post([running] { running->exit(0); });
  }).detach();
  auto status = (*app)->run();
  return status.ok() ? *status : 101;
}
