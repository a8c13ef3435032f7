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

// rename(2) that fails with EEXIST instead of replacing; link+unlink where the file system
// has no RENAME_NOREPLACE.
int rename_no_replace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  if (::link(from.c_str(), to.c_str()) != 0) return -1;
  ::unlink(from.c_str());
  return 0;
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

Result<std::string> complete_download(ReservedDownload& download) {
  const int fd = ::open(download.part_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return make_error(error_text("cannot open " + download.part_path, errno));
  // The engine creates its files with 0666 less the umask; a download is never executable.
  const int changed = ::fchmod(fd, 0644 & ~current_umask());
  const int change_error = errno;
  ::close(fd);
  if (changed != 0)
    return make_error(error_text("cannot set the mode of " + download.part_path, change_error));
  for (unsigned n = download.number; n <= MAX_NUMBER; ++n) {
    std::string name = numbered_download_name(download.safe_name, n, reserved_bytes());
    const std::string final_path = join(download.folder, name);
    if (rename_no_replace(download.part_path, final_path) == 0) {
      download.number = n;
      download.final_name = std::move(name);
      return final_path;
    }
    if (errno != EEXIST) return make_error(error_text("cannot name " + final_path, errno));
  }
  return make_error("no free name for " + download.safe_name + " in " + download.folder);
}

void discard_download(const ReservedDownload& download) {
  ::unlink((download.part_path + ENGINE_SUFFIX).c_str());
  ::unlink(download.part_path.c_str());
}

}  // namespace vorna::shell::gtk
