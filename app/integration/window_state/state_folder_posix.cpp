/*
 * Composes the path from the environment, or from the password database when HOME is unusable, and
 * creates no folder.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "app/integration/window_state/state_folder.h"

namespace vorna::integration {
namespace {

// HOME counts only when it is absolute; an empty or relative value falls through to the password
// entry of the effective user.
Result<std::filesystem::path> home_folder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return {home};
  std::vector<char> buffer(16 * 1024);
  passwd entry{};
  passwd* found = nullptr;
  // A return of 0 with `found` still null means the user has no entry, so both are checked.
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return make_error("no home folder for the window state");
}

}  // namespace

Result<std::filesystem::path> state_folder(std::string_view identifier) {
  std::filesystem::path base;
  // Relative values are not allowed by the XDG base-directory rules and are ignored.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else {
    auto home = home_folder();
    if (!home.ok()) return home.error();
    base = *home / ".config";
  }
  return base / std::filesystem::path(std::string(identifier));
}

}  // namespace vorna::integration
