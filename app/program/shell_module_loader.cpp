/*
 * Finds the window shell module from the executable's own path, loads it, looks up its versioned
 * entry and calls that with the handover. The module leaves the loop's exit status in the
 * handover, which is returned from there. When no entry can be had, the reason goes to the fatal
 * handler and the status is 101.
 */
#include "app/program/shell_module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/program/shell_module_path.h"

namespace vorna::program {
namespace {

constexpr int FATAL_STATUS = 101;

using FirstCopyEntry = void (*)(FirstCopyHandover*);

// readlink adds no terminator and cuts a long path silently, so a result that fills all 4096 bytes
// counts as a failure; 4095 is the longest accepted.
std::string executable_path() {
  std::string path(4096, '\0');
  const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= path.size()) return {};
  path.resize(static_cast<std::size_t>(length));
  return path;
}

Result<FirstCopyEntry> load_entry() {
  const std::string executable = executable_path();
  if (executable.empty()) return Error{"cannot find the program's own location"};
  const std::vector<std::string> candidates = shell_module_candidates(executable);
  for (const auto& path : candidates) {
    // Only a missing file leads to the next candidate. One that exists but does not load, or lacks
    // the entry, ends the search with an error.
    if (::access(path.c_str(), F_OK) != 0) continue;
    // Loaded for good: GTK and the web engine cannot be unloaded.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module == nullptr) {
      const char* reason = ::dlerror();
      return Error{"cannot load the window shell: " + std::string(reason ? reason : path)};
    }
    void* entry = ::dlsym(module, FIRST_COPY_ENTRY_NAME);
    if (entry == nullptr) {
      return Error{"cannot load the window shell: " + path + " is of another version"};
    }
    return reinterpret_cast<FirstCopyEntry>(entry);
  }
  return Error{"cannot load the window shell: neither " + candidates.front() + " nor " +
               candidates.back() + " exists"};
}

}  // namespace

int run_first_copy_in_module(FirstCopyHandover& handover) {
  auto entry = load_entry();
  if (!entry) {
    const auto& fatal = handover.parts.setup.fatal;
    if (fatal) fatal(std::string(setup::RUN_FAILURE_PREFIX) + entry.message());
    return FATAL_STATUS;
  }
  (*entry)(&handover);
  return handover.status;
}

}  // namespace vorna::program
