/*
 * Checks that startup_id_time reads the launch time out of a startup id, and that 0 stands for no
 * usable time.
 */
#include "shell/gtk/startup_id.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vorna::shell::gtk {
namespace {

struct TimeCase {
  const char* name;
  std::string id;
  std::uint32_t time;
};

// Only digits directly after the last _TIME count, and reading stops at the first other character:
// "abc_TIME123-extra" gives 123. The value 4294967295 still fits in 32 bits; one more gives 0 and
// not the nearest maximum.
TEST(StartupIdTime, TakesTheDigitsAfterTheLastTimeMarker) {
  const std::vector<TimeCase> cases = {
      {"launcher id", "gnome-shell-1042-host-vorna-3_TIME8812345", 8812345},
      {"time only", "_TIME42", 42},
      {"no marker", "kde-launcher-77", 0},
      {"marker without digits", "abc_TIME", 0},
      {"letters after the marker", "abc_TIMEx12", 0},
      {"digits then more text", "abc_TIME123-extra", 123},
      {"last marker counts", "a_TIME1-b_TIME2", 2},
      {"largest 32-bit time", "x_TIME4294967295", 4294967295u},
      {"beyond 32 bits", "x_TIME4294967296", 0},
      {"lower case is no marker", "x_time12", 0},
      {"empty", "", 0},
  };
  for (const auto& c : cases) {
    const auto copy = std::make_unique<char[]>(c.id.size() + 1);
    std::memcpy(copy.get(), c.id.data(), c.id.size());
    EXPECT_EQ(startup_id_time(std::string_view(copy.get(), c.id.size())), c.time) << c.name;
  }
}

}  // namespace
}  // namespace vorna::shell::gtk
