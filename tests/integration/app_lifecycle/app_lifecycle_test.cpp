// The application's life on the headless platform: plug-in order, the setup step, the loop's
// end and its exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_app.h"

namespace vorna::shell {
namespace {

using testing::context_with;
using testing::entry;
using testing::HeadlessApp;
using testing::IDLE_STATUS;

// A plug-in that writes every hook it gets into a shared log.
Plugin recording_plugin(const std::string& name, std::vector<std::string>& log) {
  Plugin plugin;
  plugin.name = name;
  // Each hook takes the log by reference and the name by copy. The name argument may be a
  // temporary that is gone once this function returns, while the log has to outlive the App that
  // ends up holding the plug-in, so the tests declare it first.
  plugin.initialize = [&log, name](PluginContext&) {
    log.push_back("init " + name);
    return success();
  };
  plugin.on_window_created = [&log, name](App&, Window& window) {
    log.push_back("created " + name + " " + window.label());
  };
  plugin.on_run = [&log, name](App&) { log.push_back("run " + name); };
  plugin.on_exit = [&log, name](App& app) {
    // The count is taken at the moment of the hook, so the log shows which windows are still
    // registered when the exit is announced: "windows=1" where a test leaves one open, "windows=0"
    // where none was made.
    log.push_back("exit " + name + " windows=" + std::to_string(app.windows().size()));
  };
  plugin.after_exit = [&log, name](App&) { log.push_back("after exit " + name); };
  return plugin;
}

// The log is compared twice. After build() it holds just the three "init" lines, which ties
// initialisation to building; after run() it holds the rest. The exit hooks go round all three
// plug-ins before the first after-exit hook, so the order is hook by hook and not plug-in by
// plug-in.
TEST(AppLifecycle, PluginsInitialiseInOrderWhileBuildingThenRunHooksThenSetupThenExitHooks) {
  std::vector<std::string> log;
  HeadlessApp harness;
  harness.builder.plugin(recording_plugin("single-instance", log))
      .plugin(recording_plugin("window-state", log))
      .plugin(recording_plugin("opener", log))
      .setup([&](App& app) {
        log.push_back("setup");
        // Asked for inside the setup step, yet the exit hooks come after "setup" in the log.
        // Without this call the loop would run idle and end with IDLE_STATUS instead of 0.
        app.exit(0);
        return success();
      });
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok()) << app.message();
  EXPECT_EQ(log,
            (std::vector<std::string>{"init single-instance", "init window-state", "init opener"}));
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(
      log, (std::vector<std::string>{
               "init single-instance", "init window-state", "init opener", "run single-instance",
               "run window-state", "run opener", "setup", "exit single-instance windows=0",
               "exit window-state windows=0", "exit opener windows=0", "after exit single-instance",
               "after exit window-state", "after exit opener"}));
}

// The failing plug-in stands between two good ones: the one before it must be initialised, the one
// after it must not. The error text has to come out of build() unchanged.
TEST(AppLifecycle, FailingInitialisationFailsTheBuildWithItsErrorAndStopsThere) {
  std::vector<std::string> log;
  HeadlessApp harness;
  Plugin failing = recording_plugin("window-state", log);
  // This replaces the hook that recording_plugin installed, so it has to write its own "init" line
  // to keep the log comparable.
  failing.initialize = [&](PluginContext&) -> Result<void> {
    log.push_back("init window-state");
    return make_error("state folder is not writable");
  };
  harness.builder.plugin(recording_plugin("single-instance", log))
      .plugin(std::move(failing))
      .plugin(recording_plugin("opener", log));
  auto app = harness.builder.build(context_with({}));
  ASSERT_FALSE(app.ok());
  EXPECT_EQ(app.message(), "state folder is not writable");
  EXPECT_EQ(log, (std::vector<std::string>{"init single-instance", "init window-state"}));
}

// Ending the process early is not an error: build() still hands out an App, and it is run() that
// returns the code. "window-state" never logs its "init", although the hook that asked for the end
// returned success.
TEST(AppLifecycle, EndProcessStopsInitialisationAndRunReturnsTheCodeWithoutLoopOrSetup) {
  std::vector<std::string> log;
  HeadlessApp harness;
  Plugin guard = recording_plugin("single-instance", log);
  guard.initialize = [&](PluginContext& context) {
    log.push_back("init single-instance");
    context.end_process(0);
    return success();
  };
  bool setup_ran = false;
  harness.builder.plugin(std::move(guard))
      .plugin(recording_plugin("window-state", log))
      .setup([&](App&) {
        setup_ran = true;
        return success();
      });
  // The auto-created window is there to make the window count below mean something: it stays 0
  // because run() skipped the creation, not because no window was configured.
  auto app = harness.builder.build(context_with({entry("main", /*auto_create=*/true)}));
  ASSERT_TRUE(app.ok()) << app.message();
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0);
  EXPECT_FALSE(setup_ran);
  EXPECT_EQ(harness.backend->created_window_count(), 0u);
  // One line is the whole log, so the run, exit and after-exit hooks are skipped too, even for the
  // plug-in that did initialise.
  EXPECT_EQ(log, std::vector<std::string>{"init single-instance"});
}

// 42 differs both from a default of 0 and from IDLE_STATUS, so the status can only be the one
// handed to end_process.
TEST(AppLifecycle, EndProcessKeepsItsStatus) {
  HeadlessApp harness;
  Plugin guard;
  guard.name = "guard";
  guard.initialize = [](PluginContext& context) {
    context.end_process(42);
    return success();
  };
  harness.builder.plugin(std::move(guard));
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 42);
}

// The empty log shows that the clash of names is found before the first plug-in is initialised, so
// a refused build leaves no half-started plug-ins behind. The message has to contain the name that
// clashed.
TEST(AppLifecycle, TwoPluginsOfOneNameFailTheBuild) {
  std::vector<std::string> log;
  HeadlessApp harness;
  harness.builder.plugin(recording_plugin("opener", log)).plugin(recording_plugin("opener", log));
  auto app = harness.builder.build(context_with({}));
  ASSERT_FALSE(app.ok());
  EXPECT_NE(app.message().find("opener"), std::string::npos);
  EXPECT_TRUE(log.empty());
}

// The expected log fixes where window creation sits: after every "init", before every "run" and
// before setup. Both plug-ins hear of "auto" in the order of their registration. "manual" is
// configured without auto_create, so it is neither announced nor found.
TEST(AppLifecycle, AutoCreatedWindowsExistBeforeSetupAndPluginsHearOfThemInOrder) {
  std::vector<std::string> log;
  HeadlessApp harness;
  harness.builder.plugin(recording_plugin("a", log))
      .plugin(recording_plugin("b", log))
      .setup([&](App& app) {
        // A label that is configured but has no window yet looks up as null, just like an unknown
        // one.
        log.push_back(std::string("setup sees auto=") + (app.get_window("auto") ? "yes" : "no") +
                      " manual=" + (app.get_window("manual") ? "yes" : "no"));
        app.exit(0);
        return success();
      });
  auto app = harness.builder.build(
      context_with({entry("auto", /*auto_create=*/true), entry("manual", false)}));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE((*app)->run().ok());
  EXPECT_EQ(log, (std::vector<std::string>{"init a", "init b", "created a auto", "created b auto",
                                           "run a", "run b", "setup sees auto=yes manual=no",
                                           "exit a windows=1", "exit b windows=1", "after exit a",
                                           "after exit b"}));
}

// Nothing here calls exit(), so the status 0 comes from the last window going. If that rule
// failed, the loop would run idle and return IDLE_STATUS.
TEST(AppLifecycle, ClosingTheLastWindowEndsTheLoopWithZero) {
  HeadlessApp harness;
  std::vector<std::string> events;
  harness.builder.setup([&](App& app) {
    auto builder = app.window_builder(entry("main"));
    auto window = builder->build();
    // The error is wrapped by hand because the lambda has no declared return type, and so all its
    // return statements must yield the same type as success().
    if (!window) return Result<void>(window.error());
    (*window)->listen([&](Window&, const WindowEvent& event) {
      if (event.kind == WindowEventKind::CloseRequested) events.push_back("close-requested");
      if (event.kind == WindowEventKind::Destroyed) events.push_back("destroyed");
    });
    // Posted so that the close happens in the running loop, after setup has returned.
    app.post([&app] { (void)app.get_window("main")->close(); });
    return success();
  });
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(events, (std::vector<std::string>{"close-requested", "destroyed"}));
}

// The second task checks the windows after the first has closed one of them. Status 4 then proves
// that the loop lived on: the last-window rule would have given 0 and an idle loop IDLE_STATUS.
TEST(AppLifecycle, ClosingOneOfTwoWindowsKeepsTheLoopAndForgetsOnlyThatWindow) {
  HeadlessApp harness;
  bool checked = false;
  harness.builder.setup([&](App& app) {
    (void)app.window_builder(entry("first"))->build();
    (void)app.window_builder(entry("second"))->build();
    app.post([&app] { (void)app.get_window("first")->close(); });
    app.post([&] {
      checked = app.get_window("first") == nullptr && app.get_window("second") != nullptr &&
                app.windows().size() == 1;
      // Queued behind the release of the closed window: the loop must still be running.
      app.post([&app] { app.exit(4); });
    });
    return success();
  });
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 4);
  EXPECT_TRUE(checked);
}

TEST(AppLifecycle, ListenersStillSeeTheWindowWhileItsDestroyedEventIsDelivered) {
  // The shell releases a closed window only after the event: a listener behind the shell's own
  // may still use it (the sanitizer build catches a use after release).
  HeadlessApp harness;
  std::string seen;
  // The close happens within the setup step itself, before the loop has run a posted task, and the
  // run must still end with 0.
  harness.builder.setup([&](App& app) {
    auto window = app.window_builder(entry("main"))->build();
    (*window)->listen([&](Window& closing, const WindowEvent& event) {
      // The label is copied into a string that outlives the window, so the check after the run
      // does not touch the window.
      if (event.kind == WindowEventKind::Destroyed) seen = closing.label();
    });
    return (*window)->close();
  });
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(seen, "main");
}

TEST(AppLifecycle, ExitEndsTheLoopWithItsCodeAndTheLastWindowRuleDoesNotOverrideIt) {
  HeadlessApp harness;
  harness.builder.setup([&](App& app) {
    (void)app.window_builder(entry("main"))->build();
    app.post([&app] {
      // The order matters: the exit with 3 is asked for first, and the close that follows removes
      // the last window, which alone would end the run with 0. The earlier request has to win.
      app.exit(3);
      (void)app.get_window("main")->close();
    });
    return success();
  });
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 3);
}

// The run hook comes before setup, so "run window-state" is in the log although the start fails.
TEST(AppLifecycle, SetupErrorLeavesTheLoopAtOnceAndRunReturnsIt) {
  HeadlessApp harness;
  std::vector<std::string> log;
  harness.builder.plugin(recording_plugin("window-state", log));
  bool later_task_ran = false;
  harness.builder.setup([&](App& app) -> Result<void> {
    // Queued before the error is returned, so it would run if the loop took even one more turn
    // after the failed setup.
    app.post([&] { later_task_ran = true; });
    return make_error("probe exploded");
  });
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "probe exploded");
  EXPECT_FALSE(later_task_ran);
  EXPECT_EQ(log, (std::vector<std::string>{"init window-state", "run window-state"}))
      << "no exit event for a start that failed";
}

// A creation that fails reaches the setup step as an error and fails the run; one that fails
// because an exit was asked for meanwhile (a platform whose engine runs the loop while it
// makes the web view) ends the run as asked.
TEST(AppLifecycle, WindowCreationFailureFailsTheRunUnlessAnExitWasAskedFor) {
  for (const bool exit_asked : {false, true}) {
    SCOPED_TRACE(exit_asked ? "exit asked for" : "no exit");
    HeadlessApp harness;
    harness.backend->fail_window_creation("web view could not be created");
    harness.builder.setup([&](App& app) -> Result<void> {
      // The only difference between the two rounds. The creation fails and setup returns its error
      // in both, but in the second the exit already asked for takes precedence and run() succeeds
      // with 0.
      if (exit_asked) app.exit(0);
      auto window = app.window_builder(entry("main"))->build();
      if (!window) return window.error();
      return success();
    });
    auto app = harness.builder.build(context_with({}));
    ASSERT_TRUE(app.ok());
    auto status = (*app)->run();
    if (exit_asked) {
      ASSERT_TRUE(status.ok()) << status.message();
      EXPECT_EQ(*status, 0);
    } else {
      ASSERT_FALSE(status.ok());
      EXPECT_EQ(status.message(), "web view could not be created");
    }
  }
}

// build() succeeds although the window cannot be made: auto-created windows are built by run(), so
// that is where their error appears. setup_ran staying false shows that setup is not entered
// without them.
TEST(AppLifecycle, FailingAutoCreatedWindowFailsTheRunBeforeSetup) {
  HeadlessApp harness;
  harness.backend->fail_window_creation("no display");
  bool setup_ran = false;
  harness.builder.setup([&](App&) {
    setup_ran = true;
    return success();
  });
  auto app = harness.builder.build(context_with({entry("auto", true)}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.message(), "no display");
  EXPECT_FALSE(setup_ran);
}

// Having no window is not the same as losing the last one: the shell does not end this loop by
// itself, and the status is the one the harness set for an idle loop.
TEST(AppLifecycle, WithoutWindowsTheLoopRunsUntilToldOtherwise) {
  HeadlessApp harness;
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, IDLE_STATUS);
}

// A second run() reports an error instead of starting the loop again, even though the first one
// ended well.
TEST(AppLifecycle, RunsOnlyOnce) {
  HeadlessApp harness;
  harness.builder.setup([](App& app) {
    app.exit(0);
    return success();
  });
  auto app = harness.builder.build(context_with({}));
  ASSERT_TRUE(app.ok());
  ASSERT_TRUE((*app)->run().ok());
  EXPECT_FALSE((*app)->run().ok());
}

TEST(AppLifecycle, ABuilderBuildsOnce) {
  HeadlessApp harness;
  ASSERT_TRUE(harness.builder.build(context_with({})).ok());
  // The first app was a temporary and is already gone here, so the refusal depends on the builder
  // having been used and not on an app still being alive.
  EXPECT_FALSE(harness.builder.build(context_with({})).ok());
}

}  // namespace
}  // namespace vorna::shell
