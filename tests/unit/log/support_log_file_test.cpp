#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "log/support_log.h"

namespace vorna::log {
namespace {

namespace fs = std::filesystem;

class SupportLogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vorna-log-test-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  static std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path folder_;
};

TEST_F(SupportLogFile, TwoCopiesWritingAtOnceNeverMixInsideALine) {
  const fs::path file = folder_ / "vorna.log";
  SupportLog first = SupportLog::open_file(file);
  SupportLog second = SupportLog::open_file(file);
  constexpr int LINES = 2000;
  auto write_many = [](const SupportLog& log, char mark) {
    for (int i = 0; i < LINES; ++i) log.write(std::string(200, mark) + "\n" + std::string(3, mark));
  };
  std::thread one(write_many, std::cref(first), 'a');
  std::thread two(write_many, std::cref(second), 'b');
  one.join();
  two.join();
  std::istringstream lines(read(file));
  std::string line;
  int long_lines = 0;
  int short_lines = 0;
  while (std::getline(lines, line)) {
    ASSERT_GT(line.size(), 31u) << line;
    EXPECT_EQ(line[4], '-');
    EXPECT_EQ(line[23], ' ');
    const std::string text = line.substr(31);
    ASSERT_TRUE(text == std::string(200, 'a') || text == std::string(200, 'b') || text == "aaa" ||
                text == "bbb")
        << text;
    (text.size() == 200 ? long_lines : short_lines)++;
  }
  EXPECT_EQ(long_lines, 2 * LINES);
  EXPECT_EQ(short_lines, 2 * LINES);
}

TEST_F(SupportLogFile, PastOneMebibyteTheFileRollsOnceAndANewOneBegins) {
  const fs::path file = folder_ / "vorna.log";
  std::ofstream(folder_ / "vorna.log.1") << "oldest\n";
  {
    std::ofstream big(file, std::ios::binary);
    big << std::string(ROLL_SIZE, 'x');
  }
  SupportLog at_limit = SupportLog::open_file(file);
  at_limit.roll();  // exactly 1 MiB is not past it
  EXPECT_EQ(fs::file_size(file), ROLL_SIZE);
  at_limit.write("past");
  SupportLog log = SupportLog::open_file(file);
  log.roll();
  log.write("fresh");
  EXPECT_GT(fs::file_size(folder_ / "vorna.log.1"), ROLL_SIZE);
  const std::string text = read(file);
  EXPECT_NE(text.find("fresh"), std::string::npos);
  EXPECT_LT(text.size(), 100u);
}

TEST_F(SupportLogFile, AnUnusableFolderCostsNothing) {
  SupportLog log = SupportLog::open_file(folder_ / "missing" / "vorna.log");
  EXPECT_FALSE(log.is_open());
  log.roll();
  log.write("nothing happens");
  SupportLog none;
  none.write("nor here");
  EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

}  // namespace
}  // namespace vorna::log
