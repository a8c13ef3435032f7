#include "shell/gtk/download_file.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "shell/gtk/download_name.h"

namespace vorna::shell::gtk {
namespace {

// WebKitGTK writes a download into "<destination>.wkdownload" and moves it onto the
// destination when done; the name budget keeps room for both suffixes.
constexpr const char* ENGINE_SUFFIX = ".wkdownload";
// Names tried before giving up on a folder that holds every one of them.
constexpr unsigned MAX_NUMBER = 9999;

std::string join(const std::string& folder, const std::string& name) {
  return folder + "/" + name;
}

std::size_t reserved_bytes() {
  return std::strlen(PART_SUFFIX) + std::strlen(ENGINE_SUFFIX);
}

bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// The umask, read without changing it (umask(2) cannot read without writing, and other
// threads may create files meanwhile).
mode_t current_umask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 022;
}

std::string error_text(const std::string& what, int error) {
  return what + ": " + std::strerror(error);
}

std::string last_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

enum class Naming { Named, Taken, Refused };

// Gives `from` the name `to` only if nobody has it: renameat2 without replacing, else a hard
// link, else (file systems with neither, such as FAT or some network ones) a plain rename
// after a check that the name is free.
Naming name_without_replacing(const DownloadFileCalls& calls, const std::string& from,
                              const std::string& to) {
  if (calls.rename_no_replace(from.c_str(), to.c_str()) == 0) return Naming::Named;
  if (errno == EEXIST) return Naming::Taken;
  if (calls.link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return Naming::Named;
  }
  if (errno == EEXIST) return Naming::Taken;
  if (exists(to)) return Naming::Taken;
  return calls.rename(from.c_str(), to.c_str()) == 0 ? Naming::Named : Naming::Refused;
}

}  // namespace

Result<std::string> downloads_folder() {
  std::string folder;
  if (const char* xdg = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
      xdg != nullptr && *xdg == '/') {
    folder = xdg;
  } else {
    const char* home = g_get_home_dir();
    if (home == nullptr || *home != '/') return make_error("cannot find the home folder");
    folder = std::string(home) + "/Downloads";
  }
  if (g_mkdir_with_parents(folder.c_str(), 0755) != 0)
    return make_error(error_text("cannot create " + folder, errno));
  return folder;
}

Result<ReservedDownload> reserve_download(const std::string& folder, const std::string& suggested) {
  ReservedDownload download;
  download.folder = folder;
  download.safe_name = safe_download_name(suggested);
  for (unsigned n = 0; n <= MAX_NUMBER; ++n) {
    std::string name = numbered_download_name(download.safe_name, n, reserved_bytes());
    const std::string final_path = join(folder, name);
    if (exists(final_path)) continue;
    const std::string part = final_path + PART_SUFFIX;
    const int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return make_error(error_text("cannot create " + part, errno));
    }
    ::close(fd);
    download.number = n;
    download.final_name = std::move(name);
    download.part_path = part;
    return download;
  }
  return make_error("no free name for " + download.safe_name + " in " + folder);
}

const DownloadFileCalls& system_download_file_calls() {
  static const DownloadFileCalls calls{
      [](int fd, mode_t mode) { return ::fchmod(fd, mode); },
      [](const char* from, const char* to) {
        return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
      },
      [](const char* from, const char* to) { return ::link(from, to); },
      [](const char* from, const char* to) { return ::rename(from, to); },
  };
  return calls;
}

Result<CompletedDownload> complete_download(ReservedDownload& download,
                                            const DownloadFileCalls& calls) {
  const int fd = ::open(download.part_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT)
    return make_error(error_text("cannot open " + download.part_path, errno));
  if (fd >= 0) {
    // The engine creates its files with 0666 less the umask; a download is never executable.
    // Where the user does not own the file (a FAT drive mounted for everyone) the change is
    // refused, and the file keeps the mode the file system gives it.
    calls.fchmod(fd, 0644 & ~current_umask());
    ::close(fd);
  }
  for (unsigned n = download.number; n <= MAX_NUMBER; ++n) {
    std::string name = numbered_download_name(download.safe_name, n, reserved_bytes());
    const std::string final_path = join(download.folder, name);
    const Naming naming = name_without_replacing(calls, download.part_path, final_path);
    if (naming == Naming::Named) {
      download.number = n;
      download.final_name = name;
      return CompletedDownload{final_path, std::move(name), true};
    }
    if (naming == Naming::Refused) break;
  }
  // The bytes are complete: they stay, under the name they have.
  return CompletedDownload{download.part_path, last_part(download.part_path), false};
}

void discard_download(const ReservedDownload& download) {
  ::unlink((download.part_path + ENGINE_SUFFIX).c_str());
  ::unlink(download.part_path.c_str());
}

}  // namespace vorna::shell::gtk
