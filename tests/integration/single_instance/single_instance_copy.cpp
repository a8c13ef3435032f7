// One copy of a program that registers the single-instance guard, on the headless platform.
//   single_instance_copy <identifier> second [args...]   a later start
//   single_instance_copy <identifier> serve              a first copy that keeps running
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/integration/single_instance/single_instance.h"
#include "shell/headless/headless.h"

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string mode = argv[2];
  auto backend = std::make_unique<vorna::shell::headless::HeadlessBackend>();
  // A copy that did not hand off has nothing to do here: it ends with this status.
  if (mode == "second") backend->set_idle_exit(42);
  // The start-up notification id a desktop launcher would have given this copy.
  if (const char* startup_id = std::getenv("TEST_STARTUP_ID")) {
    backend->set_startup_notification_id(startup_id);
  }
  vorna::shell::AppBuilder builder(std::move(backend));
  builder.plugin(vorna::integration::make_single_instance_plugin(
      argv[1],
      [](std::vector<std::string>, std::string, std::string) { std::fputs("handled\n", stdout); }));
  auto app = builder.build(vorna::shell::AppContext{argv[1], {}, {}, {}, {}});
  if (!app.ok()) return 101;
  if (mode == "serve") {
    std::fputs("armed\n", stdout);
    std::fflush(stdout);
  }
  auto status = (*app)->run();
  return status.ok() ? *status : 101;
}
