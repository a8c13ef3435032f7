#include "shell/core/unresponsive_reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vorna::shell {
namespace {

using Action = UnresponsiveReports::Action;
using std::chrono::seconds;

// A script of events at whole seconds: "r15" a report at 15 s, "w20" the user waits (or the
// question went away) at 20 s, "l20" the user reloads at 20 s. Returns each report's action.
std::vector<Action> play(const std::vector<std::string>& events) {
  UnresponsiveReports reports;
  const auto start = UnresponsiveReports::Clock::time_point{};
  std::vector<Action> actions;
  for (const auto& event : events) {
    const auto at = start + seconds(std::stoi(event.substr(1)));
    if (event[0] == 'r') actions.push_back(reports.on_report(at));
    if (event[0] == 'w') reports.on_answer(false, at);
    if (event[0] == 'l') reports.on_answer(true, at);
  }
  return actions;
}

TEST(UnresponsiveReports,
     AsksOnlyAfterASecondReportSoonAfterTheFirstAndRebuildsOnlyIfAReloadDidNotHelp) {
  const auto N = Action::Nothing, A = Action::Ask, B = Action::Rebuild;
  struct Case {
    std::vector<std::string> events;
    std::vector<Action> expected;
  };
  const std::vector<Case> cases = {
      {{"r0"}, {N}},                                // one report: nothing
      {{"r0", "r15"}, {N, A}},                      // a second within 30 s: ask
      {{"r0", "r30"}, {N, A}},                      // exactly 30 s still counts
      {{"r0", "r31"}, {N, N}},                      // too far apart
      {{"r0", "r31", "r45"}, {N, N, A}},            // measured from the previous report
      {{"r0", "r15", "r30", "r45"}, {N, A, N, N}},  // one question at a time
      {{"r0", "r15", "w20", "r30"}, {N, A, A}},     // waited, still busy: asked again
      {{"r0", "r15", "l20", "r35"}, {N, A, B}},     // reloaded, still stuck: rebuilt
      {{"r0", "r15", "l20", "r51"}, {N, A, N}},     // reloaded, busy again much later
      {{"r0", "r15", "l20", "r51", "r60"}, {N, A, N, A}},
      {{"r0", "r15", "l20", "r35", "r40"}, {N, A, B, N}},  // after a rebuild it starts over
  };
  for (const auto& c : cases) {
    std::string script;
    for (const auto& e : c.events) script += e + " ";
    EXPECT_EQ(play(c.events), c.expected) << script;
  }
}

TEST(UnresponsiveReports, TheQuestionGoesAwayAfterTwentyQuietSeconds) {
  UnresponsiveReports reports;
  const auto t0 = UnresponsiveReports::Clock::time_point{};
  EXPECT_FALSE(reports.question_goes_away(t0 + seconds(100)));  // nothing asked
  reports.on_report(t0);
  ASSERT_EQ(reports.on_report(t0 + seconds(15)), Action::Ask);
  EXPECT_FALSE(reports.question_goes_away(t0 + seconds(34)));
  reports.on_report(t0 + seconds(30));  // still busy: the question stays longer
  EXPECT_FALSE(reports.question_goes_away(t0 + seconds(49)));
  EXPECT_TRUE(reports.question_goes_away(t0 + seconds(50)));
  reports.on_answer(false, t0 + seconds(50));
  EXPECT_FALSE(reports.asking());
  EXPECT_FALSE(reports.question_goes_away(t0 + seconds(80)));
}

}  // namespace
}  // namespace vorna::shell
