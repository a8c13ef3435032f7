#include "shell/core/crash_reload_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna::shell {
namespace {

using Action = CrashReloadGuard::Action;

// Events: 'd' the page's process died, 'f' a load finished. Each death's answer in order.
std::vector<Action> play(const std::string& events) {
  CrashReloadGuard guard;
  std::vector<Action> actions;
  for (char event : events) {
    if (event == 'd') actions.push_back(guard.on_process_gone());
    if (event == 'f') guard.on_load_finished();
  }
  return actions;
}

TEST(CrashReloadGuard, ReloadsUntilThePageDiesThreeTimesInARowBeforeItsReloadFinished) {
  const auto R = Action::Reload, G = Action::GiveUp, N = Action::Nothing;
  struct Case {
    const char* events;
    std::vector<Action> expected;
  };
  const std::vector<Case> cases = {
      {"fd", {R}},                           // a loaded page dies once
      {"fdfdfdfdfdf", {R, R, R, R, R}},      // dies again and again, but each reload finished
      {"d", {R}},                            // dies during the very first load
      {"fdd", {R, R}},                       // once more before the reload finished
      {"fddd", {R, R, R}},                   // twice
      {"fdddd", {R, R, R, G}},               // the third time in a row: stay
      {"fddddd", {R, R, R, G, N}},           // and say nothing more
      {"fdddfdddd", {R, R, R, R, R, R, G}},  // a finished reload starts the count over
      {"fddddfd", {R, R, R, G, R}},          // a page that loads again (the user) is guarded again
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play(c.events), c.expected) << c.events;
  }
}

}  // namespace
}  // namespace vorna::shell
