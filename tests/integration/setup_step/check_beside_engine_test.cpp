// The reachability check on its own thread while the main window and its web view are made:
// the window waits hidden and unnavigated for the answer, and a quit does not wait for it.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config_bundle.h"
#include "app/config/service_host.h"
#include "app/setup/setup_step.h"
#include "app/setup/startup.h"
#include "shell/headless/headless.h"

namespace vorna::setup {
namespace {

using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWindow;

const std::string HOSTED = "https://" + std::string(config::SERVICE_HOST) + "/select";

// Holds the check until the test lets it answer (or a minute has passed: a setup step that
// waited for the check on the main thread would otherwise never get past it).
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool open = false;
  std::thread::id thread;

  bool pass() {
    std::unique_lock lock(mutex);
    entered = true;
    thread = std::this_thread::get_id();
    changed.notify_all();
    changed.wait_for(lock, std::chrono::minutes(1), [this] { return open; });
    return true;
  }
  void wait_entered() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return entered; });
  }
  void release() {
    std::lock_guard lock(mutex);
    open = true;
    changed.notify_all();
  }
};

struct Seen {
  bool listed_before_answer = true;
  bool visible_before_answer = true;
  std::vector<std::string> loaded_before_answer{"(not looked at)"};
  std::vector<std::string> prefetched;
  std::vector<std::string> created;  // plug-in's on_window_created, with the URL then
};

class CheckBesideEngine : public ::testing::Test {
 protected:
  void SetUp() override { gate_ = std::make_shared<Gate>(); }
  // The check is never joined: whatever it still waits for is let go at the end.
  void TearDown() override { gate_->release(); }

  std::unique_ptr<shell::App> make_app() {
    auto owned = std::make_unique<HeadlessBackend>();
    owned->set_idle_exit(77);
    backend_ = owned.get();
    auto bundle = config::build_config_bundle();
    EXPECT_TRUE(bundle.ok());
    auto context = make_app_context(
        std::make_shared<const config::ConfigBundle>(std::move(*bundle)), owned->internal_origin());
    shell::AppBuilder builder(std::move(owned));
    shell::Plugin recorder;
    recorder.name = "recorder";
    recorder.on_window_created = [this](shell::App&, shell::Window& window) {
      seen_.created.push_back(window.label() + " " + *window.url());
    };
    builder.plugin(std::move(recorder));
    SetupParts parts;
    parts.probe = [gate = gate_](const std::optional<std::string>&) { return gate->pass(); };
    parts.service_host = std::string(config::SERVICE_HOST);
    parts.launcher = [](std::string_view) { return success(); };
    parts.fatal = [this](std::string_view message) { fatal_.emplace_back(message); };
    builder.setup(make_setup_hook(std::move(parts)));
    auto app = builder.build(std::move(context));
    EXPECT_TRUE(app.ok());
    return std::move(*app);
  }

  HeadlessWindow* made_window() const {
    return backend_->windows().size() == 1 ? backend_->windows().front() : nullptr;
  }

  std::shared_ptr<Gate> gate_;
  HeadlessBackend* backend_ = nullptr;
  Seen seen_;
  std::vector<std::string> fatal_;
};

TEST_F(CheckBesideEngine, TheWindowIsMadeWhileTheCheckRunsAndStartsWithItsAnswer) {
  auto app = make_app();
  // Runs once the setup step has returned, with the check still held.
  app->post([&] {
    gate_->wait_entered();
    HeadlessWindow* window = made_window();
    ASSERT_NE(window, nullptr);
    seen_.listed_before_answer = app->get_window("main") != nullptr || !app->windows().empty();
    seen_.visible_before_answer = *window->is_visible();
    seen_.loaded_before_answer = window->loaded_urls();
    seen_.prefetched = backend_->prefetched_hosts();
    gate_->release();
  });
  // The answer's task arrives after the gate opens; the window then closes the run.
  backend_->set_idle_exit(std::nullopt);
  std::thread::id main_thread = std::this_thread::get_id();
  std::vector<std::string> loaded_after_answer;
  app->post([&] {
    backend_->pump_until([&] { return !seen_.created.empty(); });
    loaded_after_answer = made_window()->loaded_urls();
    (void)app->get_window("main")->close();
  });
  auto status = app->run();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(*status, 0);

  EXPECT_FALSE(seen_.listed_before_answer);
  EXPECT_FALSE(seen_.visible_before_answer);
  EXPECT_TRUE(seen_.loaded_before_answer.empty());
  EXPECT_EQ(seen_.prefetched, std::vector<std::string>{std::string(config::SERVICE_HOST)});
  EXPECT_NE(gate_->thread, main_thread);
  // The plug-ins get the window once its start is known but before its page is asked for:
  // it is restored while still hidden.
  EXPECT_EQ(seen_.created, std::vector<std::string>{"main about:blank"});
  EXPECT_EQ(loaded_after_answer, std::vector<std::string>{HOSTED});
  EXPECT_TRUE(fatal_.empty());
}

TEST_F(CheckBesideEngine, AQuitWhileTheCheckRunsEndsTheRunWithoutWaitingForIt) {
  auto app = make_app();
  bool made_and_waiting = false;
  app->post([&] {
    gate_->wait_entered();
    made_and_waiting = made_window() != nullptr && made_window()->loaded_urls().empty();
    app->exit(0);
  });
  auto status = app->run();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(made_and_waiting);
  // The check is still held: the run ended beside it, and the window never started.
  EXPECT_FALSE(gate_->open);
  EXPECT_TRUE(seen_.created.empty());
  app.reset();
  // Its answer, coming after the application has gone, is dropped.
  gate_->release();
  EXPECT_TRUE(fatal_.empty());
}

}  // namespace
}  // namespace vorna::setup
