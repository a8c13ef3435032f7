// The headless loop: started hook first, posted tasks in order from any thread, quit.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "shell/headless/headless.h"

namespace vorna::shell::headless {
namespace {

TEST(HeadlessLoop, RunsTheStartedHookThenPostedTasksInOrderUntilQuit) {
  HeadlessBackend backend;
  std::vector<std::string> log;
  backend.post([&] { log.push_back("posted before the loop"); });
  const int status = backend.run_loop([&] {
    log.push_back("started");
    backend.post([&] {
      log.push_back("second");
      backend.quit(5);
      backend.quit(6);  // the first quit decides
      backend.post([&] { log.push_back("after quit"); });
    });
  });
  EXPECT_EQ(status, 5);
  EXPECT_EQ(log, (std::vector<std::string>{"started", "posted before the loop", "second"}));
  // What was left stays queued for a later pump.
  EXPECT_EQ(backend.run_pending(), 1u);
  EXPECT_EQ(log.back(), "after quit");
}

TEST(HeadlessLoop, TasksPostedFromOtherThreadsRunOnTheMainThread) {
  HeadlessBackend backend;
  std::vector<std::thread::id> ran_on;
  std::vector<std::thread> posters;
  const int status = backend.run_loop([&] {
    for (int i = 0; i < 4; ++i) {
      posters.emplace_back([&] {
        backend.post([&] {
          ran_on.push_back(std::this_thread::get_id());
          if (ran_on.size() == 4) backend.quit(0);
        });
      });
    }
  });
  for (auto& poster : posters) poster.join();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(ran_on.size(), 4u);
  for (auto id : ran_on) EXPECT_EQ(id, backend.main_thread());
}

TEST(HeadlessLoop, IdleExitEndsALoopWithNothingLeftToDo) {
  HeadlessBackend backend;
  backend.set_idle_exit(9);
  int ran = 0;
  backend.post([&] { ++ran; });
  EXPECT_EQ(backend.run_loop({}), 9);
  EXPECT_EQ(ran, 1);
  // Quit outside a loop has no loop to end and is not kept for the next one.
  backend.quit(3);
  EXPECT_EQ(backend.run_loop({}), 9);
}

}  // namespace
}  // namespace vorna::shell::headless
