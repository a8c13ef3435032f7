/*
 * Swaps in new file content with rename(), which replaces the target name in one step as long as
 * both names are on the same file system. The bytes go first into a sibling file whose name
 * carries the process id, which lets a later save find out whether its writer still lives. Write,
 * fsync, close and rename must keep this order, and a failure in any of them removes the temporary
 * before the error is returned.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "app/integration/window_state/replace_file.h"

namespace vorna::integration {
namespace {

namespace fs = std::filesystem;

Error io_error(const std::string& what, const fs::path& path, int error) {
  return make_error(what + " " + path.string() + ": " + std::strerror(error));
}

// "<name>.<pid>.tmp" of a process that no longer exists.
void remove_stale_temporaries(const fs::path& file) {
  const std::string prefix = file.filename().string() + ".";
  std::error_code ec;
  for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".tmp") != 0) {
      continue;
    }
    // With the prefix "state.json.", the name "state.json.4242.tmp" leaves 19 - 11 - 4 = 4
    // characters, "4242".
    const std::string digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      continue;
    }
    const pid_t pid = static_cast<pid_t>(std::stol(digits));
    // Signal 0 delivers nothing and only tests for the process. ESRCH alone proves it gone; EPERM
    // means it lives under another user, so its file stays.
    if (pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH) {
      ::unlink(it->path().c_str());
    }
  }
}

}  // namespace

Result<void> replace_file(const fs::path& file, std::string_view bytes) {
  remove_stale_temporaries(file);
  // One temporary per process: two copies saving at once never write into each other's file.
  fs::path temporary = file;
  std::string suffix = ".";
  suffix += std::to_string(::getpid());
  suffix += ".tmp";
  temporary += suffix;

  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return io_error("cannot create", temporary, errno);
  const auto fail = [&](const char* what) -> Result<void> {
    // close and unlink may overwrite errno, so the reason is saved first.
    const int error = errno;
    ::close(fd);
    ::unlink(temporary.c_str());
    return io_error(what, temporary, error);
  };
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot write");
    written += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("cannot flush");
  // `fail` would close the descriptor a second time, so this step cleans up by itself.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return io_error("cannot close", temporary, error);
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return io_error("cannot replace", file, error);
  }
  // The rename itself reaches the disk only with the folder.
  const int folder = ::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return success();
}

}  // namespace vorna::integration
