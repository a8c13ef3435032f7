// Where the Linux guard keeps its lock file and its socket.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vorna::integration {

struct GuardPaths {
  std::string folder;
  std::string lock;    // folder/<identifier>-sim.lock
  std::string socket;  // folder/<identifier>-sic.sock
};

// $XDG_RUNTIME_DIR when it is an absolute path to a folder of ours, otherwise the private
// folder /tmp/<identifier>-<uid> (created 0700; refused when it is a symbolic link, belongs to
// someone else or is open to others).
Result<GuardPaths> guard_paths(std::string_view identifier);

}  // namespace vorna::integration
