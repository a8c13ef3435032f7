/*
 * Runs the life of a download on a real temporary folder: reserve_download claims a free name by
 * creating its .part file, the test writes the bytes there, and complete_download moves them to
 * the final name or discard_download removes them. Completion takes an optional set of system
 * calls, which lets one test make chosen calls fail. Throughout, a file that already has the
 * wanted name must survive, and complete bytes must stay readable under the name that is reported.
 */
#include "shell/gtk/download_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace vorna::shell::gtk {
namespace {

namespace fs = std::filesystem;

// Gives each test its own empty folder, so names taken in one test cannot change the numbering in
// another.
class DownloadFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs a writable string, and the folder's
    // real name is known only after the call.
    std::string pattern = (fs::temp_directory_path() / "vorna-download-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string& name, const std::string& text) {
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next call looks at it.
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
  // Number 1 is skipped although "laporan (1).pdf" itself does not exist yet; its .part file alone
  // blocks the name.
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
  EXPECT_EQ(saved->path, folder() + "/data (1).tar.gz");
  EXPECT_TRUE(saved->named);
  // Completion also updates the reservation it was given, so the caller sees the number that was
  // added when "data.tar.gz" turned out to be taken.
  EXPECT_EQ(download->final_name, "data (1).tar.gz");
  EXPECT_EQ(read("data.tar.gz"), "milik lain");
  EXPECT_EQ(read("data (1).tar.gz"), "isi");
  EXPECT_FALSE(fs::exists(download->part_path));
  // umask can only be read by setting it, so a throwaway value goes in and the next line puts the
  // old one back.
  const mode_t mask = ::umask(022);
  ::umask(mask);
  struct stat info {};
  ASSERT_EQ(::stat(saved->path.c_str(), &info), 0);
  // The 0777 set above must be gone. With a umask of 022 the file ends as 0644, with 077 as 0600.
  EXPECT_EQ(info.st_mode & 07777, 0644 & ~mask);
}

// A system call of the seam that fails with `error`, or the real one.
template <typename Call>
Call failing(Call real, int error) {
  // Error 0 keeps the real call, so a case only fails the steps it names. The lambda takes any
  // arguments and sets errno as a system call would, because the code under test may pick its
  // fallback by it.
  if (error == 0) return real;
  return [error](auto...) {
    errno = error;
    return -1;
  };
}

// The four error fields hold an errno value for each replaced call, or 0 to let it through.
struct FaultCase {
  const char* what;
  int fchmod_error;
  int rename_no_replace_error;
  int link_error;
  int rename_error;
  bool final_name_taken_meanwhile;
  std::string name;  // the name the complete bytes end under, as the line tells it
  bool named;
};

// The cases refuse more and more: first the mode change, then the rename that never replaces, then
// the hard link, then the plain rename. Even when all of them fail the result is ok, with named
// false and the bytes left under the .part name. A refused mode change alone does not alter the
// outcome.
TEST_F(DownloadFile, ACompleteDownloadIsNeverLostWhateverTheFileSystemRefuses) {
  const std::vector<FaultCase> cases = {
      {"all works", 0, 0, 0, 0, false, "laporan.pdf", true},
      {"mode change refused (not the owner)", EPERM, 0, 0, 0, false, "laporan.pdf", true},
      {"no RENAME_NOREPLACE, hard link works", 0, EINVAL, 0, 0, false, "laporan.pdf", true},
      {"FAT: neither no-replace rename nor link", EPERM, EINVAL, EPERM, 0, false, "laporan.pdf",
       true},
      {"FAT and the name taken meanwhile", EPERM, EINVAL, EPERM, 0, true, "laporan (1).pdf", true},
      {"network file system refuses both", 0, ENOSYS, ENOTSUP, 0, false, "laporan.pdf", true},
      {"no rename works at all", EPERM, EPERM, EPERM, EACCES, false, "laporan.pdf.part", false},
      {"no rename works and the name is taken", 0, EINVAL, EPERM, EPERM, true, "laporan.pdf.part",
       false},
  };
  const DownloadFileCalls& real = system_download_file_calls();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto download = reserve_download(folder(), "laporan.pdf");
    ASSERT_TRUE(download.ok()) << download.message();
    std::ofstream(download->part_path, std::ios::binary) << "isi lengkap";
    if (c.final_name_taken_meanwhile) write("laporan.pdf", "milik lain");
    // The values are matched to the members of DownloadFileCalls by position, so their order here
    // must follow the order there.
    const DownloadFileCalls calls{failing(real.fchmod, c.fchmod_error),
                                  failing(real.rename_no_replace, c.rename_no_replace_error),
                                  failing(real.link, c.link_error),
                                  failing(real.rename, c.rename_error)};
    auto saved = complete_download(download.value(), calls);
    ASSERT_TRUE(saved.ok()) << saved.message();
    EXPECT_EQ(saved->name, c.name);
    EXPECT_EQ(saved->path, folder() + "/" + c.name);
    EXPECT_EQ(saved->named, c.named);
    EXPECT_EQ(read(c.name), "isi lengkap");
    if (c.final_name_taken_meanwhile) {
      EXPECT_EQ(read("laporan.pdf"), "milik lain");
    }
    // In the unnamed cases the .part file is the saved download itself, so it may be gone only
    // when a final name was given.
    if (c.named) {
      EXPECT_FALSE(fs::exists(download->part_path));
    }
    // The next case reserves the same name. Without an empty folder the leftover laporan.pdf would
    // push it to "laporan (1).pdf".
    fs::remove_all(folder_);
    fs::create_directory(folder_);
  }
}

TEST_F(DownloadFile, OnlyAVanishedTemporaryFailsToComplete) {
  auto download = reserve_download(folder(), "hilang.bin");
  ASSERT_TRUE(download.ok()) << download.message();
  fs::remove(download->part_path);
  EXPECT_FALSE(complete_download(download.value()).ok());
}

TEST_F(DownloadFile, DiscardLeavesNothingOfTheDownload) {
  auto download = reserve_download(folder(), "rusak.bin");
  ASSERT_TRUE(download.ok()) << download.message();
  // A partial file beside the .part, named after it with .wkdownload added, must go as well; the
  // folder is expected to be completely empty.
  write("rusak.bin.part.wkdownload", "separuh");
  discard_download(download.value());
  EXPECT_TRUE(fs::is_empty(folder_));
}

}  // namespace
}  // namespace vorna::shell::gtk
