#include "app/integration/single_instance/guard_paths_posix.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vorna::integration {
namespace {

// A folder that only we can enter: not a link, ours, closed to group and others.
bool is_private_folder(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

Result<GuardPaths> guard_paths(std::string_view identifier) {
  if (identifier.empty() || identifier.find('/') != std::string_view::npos || identifier == "." ||
      identifier == "..") {
    return make_error("unusable identifier for the single-instance guard");
  }
  GuardPaths paths;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && is_private_folder(runtime)) {
    paths.folder = runtime;
  } else {
    paths.folder = "/tmp/" + std::string(identifier) + "-" + std::to_string(::geteuid());
    if (::mkdir(paths.folder.c_str(), 0700) != 0 && errno != EEXIST) {
      return make_error("cannot create " + paths.folder + ": " + std::strerror(errno));
    }
    // Someone else may have made it first, to catch our hand-off: use it only if it is ours.
    if (!is_private_folder(paths.folder)) {
      return make_error(paths.folder + " is not a private folder of this user");
    }
  }
  paths.lock = paths.folder + "/" + std::string(identifier) + "-sim.lock";
  paths.socket = paths.folder + "/" + std::string(identifier) + "-sic.sock";
  if (paths.socket.size() >= sizeof(sockaddr_un{}.sun_path)) {
    return make_error("socket path too long: " + paths.socket);
  }
  return paths;
}

}  // namespace vorna::integration
