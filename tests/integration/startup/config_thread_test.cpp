/*
 * Checks that work given to run_on_thread_with_stack runs on a separate thread with the requested
 * stack, and that a failure to create the thread comes back as an error without running the work.
 */
#include "app/setup/config_thread.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <limits>
#include <thread>

namespace vorna::setup {
namespace {

TEST(ConfigThread, RunsTheWorkOnAnotherThreadWithAnEightMebibyteStack) {
  std::thread::id ran_on;
  std::size_t stack_size = 0;
  auto done = run_on_thread_with_stack(CONFIG_THREAD_STACK_SIZE, [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attributes), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attributes, &stack_size), 0);
    pthread_attr_destroy(&attributes);
  });
  ASSERT_TRUE(done.ok()) << done.message();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  // A default-constructed id belongs to no thread, so this fails if the work never ran.
  EXPECT_NE(ran_on, std::thread::id());
  // 8 * 1024 * 1024 bytes; the system may give more.
  EXPECT_GE(stack_size, std::size_t{8388608});
}

TEST(ConfigThread, AThreadThatCannotBeCreatedIsTheSystemsErrorAndNothingRuns) {
  bool ran = false;
  // No system can give a thread a stack of half the address space.
  auto done =
      run_on_thread_with_stack(std::numeric_limits<std::size_t>::max() / 2, [&] { ran = true; });
  ASSERT_FALSE(done.ok());
  EXPECT_FALSE(ran);
  EXPECT_NE(done.message().find("(os error "), std::string::npos) << done.message();
}

}  // namespace
}  // namespace vorna::setup
