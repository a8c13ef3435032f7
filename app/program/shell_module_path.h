// Where the first copy finds the module with the window shell. Installed, it lies in the
// program's private library folder, <prefix>/lib/vorna, found from the executable's own
// location (no RPATH, no search of the library path); in the build tree it lies next to the
// executable.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vorna::program {

inline constexpr std::string_view SHELL_MODULE_FILE = "vorna-shell-gtk.so";
// Relative to the executable's folder when installed.
inline constexpr std::string_view INSTALLED_MODULE_FOLDER = "../lib/vorna";

// The places to try, in order: the installed layout, then the build tree's. `executable` is
// the absolute path of the running program (/proc/self/exe).
std::vector<std::string> shell_module_candidates(std::string_view executable);

}  // namespace vorna::program
