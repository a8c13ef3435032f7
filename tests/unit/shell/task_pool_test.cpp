#include "shell/core/task_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

namespace vorna::shell {
namespace {

TEST(TaskPool, RunsEveryTaskOffTheSubmittingThread) {
  TaskPool pool(3);
  std::mutex mutex;
  std::set<std::thread::id> seen;
  std::latch done(100);
  for (int i = 0; i < 100; ++i) {
    ASSERT_TRUE(pool.submit([&] {
      {
        std::lock_guard lock(mutex);
        seen.insert(std::this_thread::get_id());
      }
      done.count_down();
    }));
  }
  done.wait();
  EXPECT_EQ(seen.count(std::this_thread::get_id()), 0u);
  EXPECT_LE(seen.size(), 3u);
}

TEST(TaskPool, RunsTasksInParallel) {
  // Two tasks that each wait for the other can only both finish on two threads at once.
  TaskPool pool(2);
  std::latch both_started(2);
  std::promise<void> first, second;
  pool.submit([&] {
    both_started.arrive_and_wait();
    first.set_value();
  });
  pool.submit([&] {
    both_started.arrive_and_wait();
    second.set_value();
  });
  first.get_future().get();
  second.get_future().get();
}

TEST(TaskPool, ShutdownFinishesRunningTaskDropsQueuedOnesAndRefusesNewOnes) {
  TaskPool pool(1);
  std::promise<void> started;
  std::promise<void> release;
  std::atomic<int> finished = 0;
  std::atomic<int> queued_ran = 0;
  pool.submit([&] {
    started.set_value();
    release.get_future().wait();
    ++finished;
  });
  started.get_future().wait();
  for (int i = 0; i < 10; ++i) pool.submit([&] { ++queued_ran; });

  // The running task is let go only once shutdown has closed the pool (a refused submit says
  // so), so the queued tasks are certainly dropped rather than raced for.
  std::thread releaser([&] {
    while (pool.submit([] {})) std::this_thread::yield();
    release.set_value();
  });
  pool.shutdown();
  releaser.join();

  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(queued_ran.load(), 0);
  EXPECT_FALSE(pool.submit([] {}));
  pool.shutdown();  // a second shutdown is harmless
}

TEST(TaskPool, AtLeastOneThread) {
  TaskPool pool(0);
  EXPECT_EQ(pool.thread_count(), 1u);
  std::promise<void> ran;
  pool.submit([&] { ran.set_value(); });
  ran.get_future().get();
}

}  // namespace
}  // namespace vorna::shell
