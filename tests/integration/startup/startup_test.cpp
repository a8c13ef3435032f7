// The program's start-up on the headless platform: the failure table with its exit statuses
// and reports, the order of start-up, and the ordinary end of the program.
#include "app/setup/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config_bundle.h"
#include "app/config/service_host.h"
#include "shell/headless/headless.h"

namespace vorna::setup {
namespace {

using shell::App;
using shell::Plugin;
using shell::PluginContext;
using shell::headless::HeadlessBackend;

// Differs from 0 and 101, so a loop that merely ran out of work can't pass for an ordinary end or
// a fatal one.
constexpr int IDLE_STATUS = 77;

// The program's fatal path: one report on standard error, status 101.
[[noreturn]] void fatal_like_the_program(std::string_view message) {
  // Message and newline are joined first, so that the report goes out in a single write. The death
  // tests match this text and status 101.
  std::string report(message);
  report.push_back('\n');
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  std::exit(101);
}

// Takes the shipped configuration and replaces just its window list, so a test can break that one
// part while the rest stays valid. A failure to build the shipped bundle is passed on.
Result<config::ConfigBundle> bundle_with_windows(std::vector<shell::WindowConfigEntry> windows) {
  auto shipped = config::build_config_bundle();
  if (!shipped) return shipped.error();
  const config::ConfigBundle& b = *shipped;
  return config::ConfigBundle(config::ConfigBundleParts{
      b.identity(), b.package(), std::move(windows), b.security(), b.frontend(), b.packaging(),
      b.pages(), b.default_window_icon(), b.plugins(), b.access_control()});
}

class Startup : public ::testing::Test {
 protected:
  // In this style the child of a death test starts the test program afresh instead of going on
  // from a plain fork, which matters because start-up creates threads.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // Start-up as the program wires it, on the headless platform, with recording plug-ins in
  // the program's three positions.
  StartupParts parts() {
    // The callbacks capture the fixture, so they must not be used after it. Hooks not set here
    // keep their defaults, and a test replaces the ones it is about before it calls run_startup.
    StartupParts parts;
    parts.make_backend = [this]() -> Result<std::unique_ptr<shell::Backend>> {
      auto backend = std::make_unique<HeadlessBackend>();
      backend->set_idle_exit(IDLE_STATUS);
      // Kept before ownership moves on, as tests need the headless type to inspect windows.
      backend_ = backend.get();
      return std::unique_ptr<shell::Backend>(std::move(backend));
    };
    parts.plugins = [this](BringMainForward bring_forward) {
      bring_forward_ = std::move(bring_forward);
      std::vector<Plugin> plugins;
      for (const char* name : {"single-instance", "window-state", "opener"}) {
        Plugin plugin;
        plugin.name = name;
        plugin.initialize = [this, name](PluginContext& context) -> Result<void> {
          // Logged before the plug-in fails or ends the process, so the log shows how far start-up
          // came.
          log_.push_back(std::string("init ") + name);
          if (failing_plugin_ == name) return make_error("cannot read the state file");
          if (ending_plugin_ == name) context.end_process(0);
          return success();
        };
        plugin.on_window_created = [this, name](App& app, shell::Window& window) {
          log_.push_back(std::string("created ") + name + " " + window.label());
          // "opener" is last in the list, so the hook runs after all three plug-ins have logged
          // the window, and once for each window rather than three times.
          if (std::string_view(name) == "opener" && on_main_window_) on_main_window_(app);
        };
        plugins.push_back(std::move(plugin));
      }
      return plugins;
    };
    parts.build_bundle = [this] {
      // Noted to prove that the configuration is built away from the calling thread.
      config_thread_ = std::this_thread::get_id();
      return config::build_config_bundle();
    };
    // Answers that the service can't be reached, so tests that don't replace it get the offline
    // page and make no network request.
    parts.setup.probe = [this](const std::optional<std::string>&) {
      log_.push_back("probe");
      return false;
    };
    // The check answers at once (its own thread is the setup step's tests' subject): the
    // headless loop here ends as soon as it has nothing to do.
    parts.setup.run_beside = [](App&, std::function<std::function<void()>()> work) {
      // work does the check and returns what is to follow it, which may be empty. Both run here in
      // turn on the calling thread.
      if (auto then = work()) then();
    };
    parts.setup.launcher = [](std::string_view) { return success(); };
    parts.setup.fatal = fatal_like_the_program;
    return parts;
  }

  HeadlessBackend* backend_ = nullptr;  // valid only while run_startup runs
  BringMainForward bring_forward_;
  std::vector<std::string> log_;
  std::string failing_plugin_;
  std::string ending_plugin_;
  std::function<void(App&)> on_main_window_;
  std::thread::id config_thread_;
};

TEST_F(Startup, PluginsInitialiseInOrderThenTheProbeThenTheMainWindowAndClosingItEndsWithZero) {
  // Posted and not done directly, so the window closes from the loop after its creation callbacks
  // have returned.
  on_main_window_ = [](App& app) { app.post([&app] { (void)app.get_window("main")->close(); }); };
  const int status = run_startup(parts());
  // Closing the main window ends the run with 0; a loop that had just gone idle would give 77.
  EXPECT_EQ(status, 0);
  EXPECT_EQ(log_, (std::vector<std::string>{"init single-instance", "init window-state",
                                            "init opener", "probe", "created single-instance main",
                                            "created window-state main", "created opener main"}));
  EXPECT_NE(config_thread_, std::thread::id());
  EXPECT_NE(config_thread_, std::this_thread::get_id());
}

TEST_F(Startup, TheMainWindowOpensOnTheOfflinePageWhenTheServiceIsUnreachable) {
  std::vector<std::string> loaded;
  on_main_window_ = [&](App& app) {
    app.post([&] {
      auto* window = backend_->find_window("main");
      // Copied into the test's own vector before the close, because window and backend are gone
      // once run_startup returns.
      loaded = window->loaded_urls();
      (void)window->close();
    });
  };
  EXPECT_EQ(run_startup(parts()), 0);
  EXPECT_EQ(loaded, std::vector<std::string>{"vorna://localhost/"});
}

TEST_F(Startup, ASecondCopyEndsInTheGuardWithoutProbeOrWindow) {
  // The first plug-in calls end_process(0) while it initialises, which is how a copy that has
  // handed off leaves.
  ending_plugin_ = "single-instance";
  EXPECT_EQ(run_startup(parts()), 0);
  // Neither the probe nor any window ("created ...") happened.
  EXPECT_EQ(log_, std::vector<std::string>{"init single-instance"});
}

TEST_F(Startup, TheSecondLaunchHandlerBringsTheMainWindowForward) {
  bool forward = false;
  std::vector<std::string> launch_ids;
  on_main_window_ = [&](App& app) {
    auto* window = backend_->find_window("main");
    (void)window->minimize();
    (void)window->hide();
    // The window pointer is captured by value because the local variable is gone when the posted
    // task runs.
    app.post([&, window] {
      bring_forward_("");
      // Three things must hold together: restored, visible and focused. The second round minimises
      // the window again, so its result can't be left over from the first.
      forward = !*window->is_minimized() && *window->is_visible() && window->is_focused();
      (void)window->minimize();
      bring_forward_("launcher-7-host-vorna-0_TIME4242");
      forward = forward && !*window->is_minimized() && window->is_focused();
      // Both calls are recorded, the one with an empty id too.
      launch_ids = window->launch_ids();
      (void)window->close();
    });
  };
  EXPECT_EQ(run_startup(parts()), 0);
  EXPECT_TRUE(forward);
  // The launcher's id reaches the window, so the window manager sees the launch's own time.
  EXPECT_EQ(launch_ids, (std::vector<std::string>{"", "launcher-7-host-vorna-0_TIME4242"}));
  // Once the application is gone the handler finds nothing and does nothing.
  bring_forward_("");
}

// A launch handed over while the main window still waits for the check is not lost: it is
// done once the window starts, and its launcher hears that the start is over; when the run
// ends before the window ever starts, the launcher hears it all the same.
TEST_F(Startup, LaunchesHandedOverBeforeTheMainWindowStartedAreKept) {
  // Both rounds hand over the same three launches; they differ in whether the main window ever
  // starts.
  for (const bool window_starts : {true, false}) {
    SCOPED_TRACE(window_starts ? "the window starts" : "the run ends first");
    StartupParts held = parts();
    // Shared ownership keeps this list alive after run_startup has destroyed the backend, and the
    // second round needs that, since its launches are completed as the run ends.
    std::shared_ptr<const std::vector<std::string>> completed;
    std::vector<std::string> completed_before_start;
    bool forward = false;
    // Delays the check to a posted task, which opens a gap where the application runs but the main
    // window hasn't started. work is copied into the task because the parameter ends with this
    // call.
    held.setup.run_beside = [&](App& app, std::function<std::function<void()>()> work) {
      completed = backend_->completed_startups();
      app.post([&, work, window_starts] {
        bring_forward_("launch-a_TIME10");
        bring_forward_("");
        bring_forward_("launch-b_TIME20");
        // A snapshot taken before the window starts: launches are held at this point, and none may
        // be reported as complete yet.
        completed_before_start = *completed;
        // Leaves without calling work, so the main window is never started in this round.
        if (!window_starts) {
          app.exit(0);
          return;
        }
        if (auto then = work()) then();
        auto* window = backend_->find_window("main");
        forward = window != nullptr && *window->is_visible() && window->is_focused();
        app.post([&app] { (void)app.get_window("main")->close(); });
      });
    };
    EXPECT_EQ(run_startup(std::move(held)), 0);
    EXPECT_TRUE(completed_before_start.empty());
    // Both ids appear once and in order. The launch with an empty id has no launcher to tell, so
    // it leaves no entry.
    EXPECT_EQ(*completed, (std::vector<std::string>{"launch-a_TIME10", "launch-b_TIME20"}));
    EXPECT_EQ(forward, window_starts);
  }
}

// Linux order: the configuration, then the display, then the single-instance check, and only
// then the platform (whose loading brings in the web engine).
TEST_F(Startup, ConfigurationThenDisplayThenGuardThenThePlatform) {
  auto ordered = parts();
  // The original callback is kept and called from the wrapper, so the step is logged and still
  // does its work.
  auto build_bundle = ordered.build_bundle;
  ordered.build_bundle = [this, build_bundle] {
    log_.push_back("configuration");
    return build_bundle();
  };
  ordered.check_display = [this]() -> Result<void> {
    log_.push_back("display");
    return success();
  };
  ordered.hand_off_to_running_copy = [this] {
    log_.push_back("guard");
    // false means that no running copy took the launch, so start-up goes on to the platform.
    return false;
  };
  auto make_backend = ordered.make_backend;
  ordered.make_backend = [this, make_backend] {
    log_.push_back("platform");
    return make_backend();
  };
  on_main_window_ = [](App& app) { app.post([&app] { (void)app.get_window("main")->close(); }); };
  EXPECT_EQ(run_startup(std::move(ordered)), 0);
  ASSERT_GE(log_.size(), 5u);
  // The log goes on with the other plug-ins, the probe and the window, so only the first five
  // entries are compared.
  EXPECT_EQ(std::vector<std::string>(log_.begin(), log_.begin() + 5),
            (std::vector<std::string>{"configuration", "display", "guard", "platform",
                                      "init single-instance"}));
}

TEST_F(Startup, ALaterCopyHandsOffAndEndsWithZeroBeforeThePlatformLoads) {
  auto later = parts();
  later.hand_off_to_running_copy = [this] {
    log_.push_back("guard");
    return true;
  };
  later.make_backend = [this]() -> Result<std::unique_ptr<shell::Backend>> {
    log_.push_back("platform");
    // Loading the platform would end the run with 101 and add a log entry, so a wrong order shows
    // up twice.
    return make_error("must not be loaded");
  };
  EXPECT_EQ(run_startup(std::move(later)), 0);
  EXPECT_EQ(log_, std::vector<std::string>{"guard"});
}

// First copy or not: without a display the start ends with the display report, before the
// single-instance check.
TEST_F(Startup, AStartWithoutADisplayEndsWithTheDisplayReportBeforeTheGuard) {
  auto headless = parts();
  headless.check_display = []() -> Result<void> {
    return make_error("cannot open display: no X11 display (DISPLAY is not set)");
  };
  // Would end the start with 0 if it were asked first; status 101 and the empty log show that the
  // display check came before it.
  headless.hand_off_to_running_copy = [this] {
    log_.push_back("guard");
    return true;
  };
  std::vector<std::string> reports;
  // Unlike the program's handler this one returns, so the test also shows that run_startup stops
  // there and gives 101 itself.
  headless.setup.fatal = [&reports](std::string_view message) { reports.emplace_back(message); };
  EXPECT_EQ(run_startup(std::move(headless)), 101);
  EXPECT_EQ(reports, std::vector<std::string>{"gagal menjalankan aplikasi VORNA: cannot open "
                                              "display: no X11 display (DISPLAY is not set)"});
  EXPECT_TRUE(log_.empty());
}

TEST_F(Startup, PlatformFailureIsFatal) {
  auto broken = parts();
  broken.make_backend = []() -> Result<std::unique_ptr<shell::Backend>> {
    return make_error("cannot open display: :99");
  };
  // The start runs in a child process, so what it writes to the log or other members isn't seen
  // here. The pattern is anchored at the start, so no output may precede the report.
  EXPECT_EXIT(run_startup(std::move(broken)), ::testing::ExitedWithCode(101),
              "^gagal menjalankan aplikasi VORNA: cannot open display: :99\n");
}

TEST_F(Startup, ConfigurationThreadThatCannotBeCreatedIsFatal) {
  auto broken = parts();
  // Returns the error without calling the work, as happens when the thread can't be created. The
  // expected 8388608 bytes are the 8MiB named in the report.
  broken.run_config_thread = [](std::size_t stack, std::function<void()>) -> Result<void> {
    EXPECT_EQ(stack, std::size_t{8388608});
    return make_error("Resource temporarily unavailable (os error 11)");
  };
  EXPECT_EXIT(run_startup(std::move(broken)), ::testing::ExitedWithCode(101),
              "^unable to create thread with 8MiB stack: Resource temporarily unavailable "
              "\\(os error 11\\)\n");
}

TEST_F(Startup, ConfigurationThatCannotBeBuiltIsFatal) {
  auto broken = parts();
  // The cause is reported first and a general line follows it, both in one report.
  broken.build_bundle = []() -> Result<config::ConfigBundle> {
    return make_error("version \"0.1\" is not a semantic version");
  };
  EXPECT_EXIT(run_startup(std::move(broken)), ::testing::ExitedWithCode(101),
              "^version \"0.1\" is not a semantic version\n"
              "failed to create the generated configuration during creation\n");
}

TEST_F(Startup, FailingPluginInitialisationIsFatal) {
  // The second of three plug-ins fails, so the case covers a start that is already partly
  // initialised.
  failing_plugin_ = "window-state";
  EXPECT_EXIT(run_startup(parts()), ::testing::ExitedWithCode(101),
              "^gagal menjalankan aplikasi VORNA: cannot read the state file\n");
}

TEST_F(Startup, MainWindowThatCannotBeBuiltIsAFatalSetupFailure) {
  auto broken = parts();
  auto make_backend = broken.make_backend;
  broken.make_backend = [make_backend]() {
    auto backend = make_backend();
    // The cast is valid because the make_backend set in parts() creates a HeadlessBackend. The
    // failure has to be armed before the backend is handed to run_startup.
    static_cast<HeadlessBackend*>(backend->get())
        ->fail_window_creation("the web view could not be created");
    return backend;
  };
  EXPECT_EXIT(run_startup(std::move(broken)), ::testing::ExitedWithCode(101),
              "^Failed to setup app: error encountered during setup hook: "
              "the web view could not be created\n");
}

TEST_F(Startup, ConfigurationWithoutAMainWindowIsFatalAfterTheLoopStarted) {
  auto broken = parts();
  broken.build_bundle = [] {
    shell::WindowConfigEntry other = config::main_window_entry(config::SERVICE_HOST);
    // Differs from "main" by its capital letter alone, so the test also pins down that the label
    // is compared with case.
    other.label = "Main";
    return bundle_with_windows({other});
  };
  EXPECT_EXIT(run_startup(std::move(broken)), ::testing::ExitedWithCode(101),
              "^konfigurasi jendela 'main' tidak ditemukan\n");
}

}  // namespace
}  // namespace vorna::setup
