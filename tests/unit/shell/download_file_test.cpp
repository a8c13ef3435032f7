#include "shell/gtk/download_file.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vorna::shell::gtk {
namespace {

namespace fs = std::filesystem;

class DownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "vorna-download-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ / name, std::ios::binary) << text;
  }
  std::string read(const std::string& name) {
    std::ifstream in(folder_ / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string folder() const { return folder_.string(); }

  fs::path folder_;
};

TEST_F(DownloadFile, NeverTakesANameInUseAndKeepsTheUsersFile) {
  write("laporan.pdf", "milik pengguna");
  auto first = reserve_download(folder(), "laporan.pdf");
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(first->final_name, "laporan (1).pdf");
  EXPECT_EQ(first->part_path, folder() + "/laporan (1).pdf.part");
  EXPECT_TRUE(fs::exists(first->part_path));
  // A second download of the same name while the first runs: its .part is taken.
  auto second = reserve_download(folder(), "laporan.pdf");
  ASSERT_TRUE(second.ok()) << second.message();
  EXPECT_EQ(second->final_name, "laporan (2).pdf");
  // Unsafe names stay in the folder.
  auto unsafe = reserve_download(folder(), "../../etc/passwd");
  ASSERT_TRUE(unsafe.ok()) << unsafe.message();
  EXPECT_EQ(unsafe->final_name, "_.._etc_passwd");
  EXPECT_EQ(read("laporan.pdf"), "milik pengguna");
}

TEST_F(DownloadFile, CompletesUnderTheNextFreeNameWithoutReplacingOrExecutableBits) {
  auto download = reserve_download(folder(), "data.tar.gz");
  ASSERT_TRUE(download.ok()) << download.message();
  std::ofstream(download->part_path, std::ios::binary) << "isi";
  ::chmod(download->part_path.c_str(), 0777);
  // Somebody took the final name meanwhile.
  write("data.tar.gz", "milik lain");
  auto saved = complete_download(download.value());
  ASSERT_TRUE(saved.ok()) << saved.message();
  EXPECT_EQ(saved.value(), folder() + "/data (1).tar.gz");
  EXPECT_EQ(download->final_name, "data (1).tar.gz");
  EXPECT_EQ(read("data.tar.gz"), "milik lain");
  EXPECT_EQ(read("data (1).tar.gz"), "isi");
  EXPECT_FALSE(fs::exists(download->part_path));
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(saved.value().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask);
}

TEST_F(DownloadFile, DiscardLeavesNothingOfTheDownload) {
  auto download = reserve_download(folder(), "rusak.bin");
  ASSERT_TRUE(download.ok()) << download.message();
  write("rusak.bin.part.wkdownload", "separuh");
  discard_download(download.value());
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace vorna::shell::gtk
