/*
 * Starts the save loop program 200 times, kills it with SIGKILL after a random delay of up to 20
 * ms, and reads the state file back after each kill. A kill may land before, during or between
 * saves, yet the file must parse and hold a record.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "app/integration/window_state/replace_file.h"
#include "app/integration/window_state/state_file.h"

extern char** environ;

namespace vorna::integration {
namespace {

namespace fs = std::filesystem;

TEST(WindowStateSave, KillsAtRandomMomentsOfSavingNeverLeaveAnUnusableFile) {
  const fs::path dir = fs::temp_directory_path() / ("kill-save-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path file = dir / ".window-state.json";
  // A kill after a very short delay can come before the child has saved anything, so a complete
  // file must already be there.
  ASSERT_TRUE(replace_file(file, serialize_state_file({{"main", WindowStateRecord{}}})).ok());

  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int kill_number = 0; kill_number < 200; ++kill_number) {
    pid_t child = 0;
    const std::string program = SAVE_LOOP_PROGRAM;
    const std::string target = file.string();
    char* args[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&child, program.c_str(), nullptr, nullptr, args, environ), 0);
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    // Waiting reaps the child and makes sure it has stopped writing before the file is read.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The save loop returns 1 when a save fails, which ends up here as a normal exit.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the save loop stopped on its own: " << status;

    auto cache = read_state_file(file);
    ASSERT_TRUE(cache.ok()) << "after kill " << kill_number << ": " << cache.message();
    ASSERT_FALSE(cache->empty());
  }
  // Temporaries of the killed copies are cleared by the next save.
  ASSERT_TRUE(replace_file(file, "{}").ok());
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vorna::integration
