#include "app/program/shell_module_path.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna::program {
namespace {

struct PathCase {
  const char* name;
  std::string executable;
  std::vector<std::string> candidates;
};

class ShellModulePath : public testing::TestWithParam<PathCase> {};

// Installed, the module lies in <prefix>/lib/vorna beside <prefix>/bin; in a build tree, next
// to the program. The installed place comes first.
TEST_P(ShellModulePath, InstalledLayoutFirstThenTheProgramsFolder) {
  EXPECT_EQ(shell_module_candidates(GetParam().executable), GetParam().candidates);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellModulePath,
    testing::Values(PathCase{"debian_package",
                             "/usr/bin/vorna",
                             {"/usr/lib/vorna/vorna-shell-gtk.so", "/usr/bin/vorna-shell-gtk.so"}},
                    PathCase{"other_prefix",
                             "/opt/vorna/bin/vorna",
                             {"/opt/vorna/lib/vorna/vorna-shell-gtk.so",
                              "/opt/vorna/bin/vorna-shell-gtk.so"}},
                    PathCase{"build_tree",
                             "/work/src/build/release/vorna",
                             {"/work/src/build/lib/vorna/vorna-shell-gtk.so",
                              "/work/src/build/release/vorna-shell-gtk.so"}}),
    [](const testing::TestParamInfo<PathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vorna::program
