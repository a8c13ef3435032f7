/*
 * Checks that a file is replaced as a whole or left as it was, using real files in a folder made
 * for each test. The content goes through a temporary beside the target, named after the target
 * and the id of the writing process. That name lets the tests plant leftovers of other processes
 * and make the write itself fail.
 */
#include "app/integration/window_state/replace_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vorna::integration {
namespace {

namespace fs = std::filesystem;

class ReplaceFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test runs in parallel apart, and the removal clears what an earlier
    // process with the same id left.
    dir_ = fs::temp_directory_path() / ("replace-file-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
};

TEST_F(ReplaceFileTest, CreatesAndThenReplacesTheWholeContent) {
  const fs::path file = dir_ / ".window-state.json";
  ASSERT_TRUE(replace_file(file, "a long first content").ok());
  EXPECT_EQ(read(file), "a long first content");
  // Shorter than the first content, so a write over the old file without truncation would show.
  ASSERT_TRUE(replace_file(file, "{}").ok());
  EXPECT_EQ(read(file), "{}");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "no temporary is left behind";
}

TEST_F(ReplaceFileTest, RemovesTemporariesOfDeadCopiesButNotOfLiveOnes) {
  const fs::path file = dir_ / ".window-state.json";
  // A process id that cannot exist (above the kernel's limit) stands for a dead copy.
  std::ofstream(dir_ / ".window-state.json.999999999.tmp") << "{\"main\": {";
  // The parent process is certainly another live one while the test runs.
  std::ofstream(dir_ / (".window-state.json." + std::to_string(::getppid()) + ".tmp")) << "x";
  // A dead id, but the prefix belongs to a different target, so it has to survive.
  std::ofstream(dir_ / "other.999999999.tmp") << "not ours";
  ASSERT_TRUE(replace_file(file, "{}").ok());
  EXPECT_FALSE(fs::exists(dir_ / ".window-state.json.999999999.tmp"));
  EXPECT_TRUE(fs::exists(dir_ / (".window-state.json." + std::to_string(::getppid()) + ".tmp")));
  EXPECT_TRUE(fs::exists(dir_ / "other.999999999.tmp"));
}

TEST_F(ReplaceFileTest, AFullDiskLeavesTheOldFileWhole) {
  // /dev/full fails every write with ENOSPC; a symbolic link to it stands for the temporary.
  const fs::path file = dir_ / ".window-state.json";
  ASSERT_TRUE(replace_file(file, "old").ok());
  // Carries this process's own id, so the write goes to the full device and the target is never
  // touched.
  fs::create_symlink("/dev/full",
                     dir_ / (".window-state.json." + std::to_string(::getpid()) + ".tmp"));
  EXPECT_FALSE(replace_file(file, "new").ok());
  EXPECT_EQ(read(file), "old");
}

}  // namespace
}  // namespace vorna::integration
