// The opener's host operations: argument checking, the pattern check with its refusal texts,
// and what reaches the desktop when a pattern allows it.
#include "app/integration/opener/opener_commands.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop_sandbox.h"

namespace vorna::integration {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::DesktopSandbox;

DesktopSandbox& desktop() {
  return DesktopSandbox::shared();
}

// The expected text also picks the scope: the loop below runs a case that starts with "Not
// allowed" under an empty scope and the others under one that allows every url.
struct Case {
  const char* name;
  std::string args;
  std::string expected_error;
};

TEST(OpenerCommandsTest, BadArgumentsAreRefusedWithoutLaunching) {
  // 20 characters of prefix plus 4 << 20 = 4194304 letters. The refusal has to repeat the url in
  // full, without shortening it.
  const std::string huge_url = "https://example.org/" + std::string(4 << 20, 'a');
  // 200000 brackets that are never closed: the parser must answer with an error rather than run
  // out of stack on the nesting.
  const std::string deep(200000, '[');
  // The NUL case passes its length, 11, because a std::string made from a bare literal would end
  // at the NUL and hold only the first six characters. Valid JSON of the wrong shape gets a
  // different text from broken JSON, and a null url counts as a wrong type, not as a missing key.
  const Case cases[] = {
      {"empty", "", "invalid arguments: malformed JSON"},
      {"truncated", "{\"url\": \"https://x", "invalid arguments: malformed JSON"},
      {"invalid UTF-8", "{\"url\": \"https://x/\xff\"}", "invalid arguments: malformed JSON"},
      {"NUL byte", std::string("{\"url\"\0: 1}", 11), "invalid arguments: malformed JSON"},
      {"deep nesting", deep, "invalid arguments: malformed JSON"},
      {"array", "[\"https://x\"]", "invalid arguments: expected an object"},
      {"string", "\"https://x\"", "invalid arguments: expected an object"},
      {"null", "null", "invalid arguments: expected an object"},
      {"no url", "{}", "invalid arguments: missing key url"},
      {"url number", "{\"url\": 5}", "invalid arguments: url must be a string"},
      {"url null", "{\"url\": null}", "invalid arguments: url must be a string"},
      {"url object", "{\"url\": {\"href\": \"https://x\"}}",
       "invalid arguments: url must be a string"},
      {"with number", "{\"url\": \"https://x\", \"with\": 1}",
       "invalid arguments: with must be a string"},
      {"huge url", json{{"url", huge_url}}.dump(), "Not allowed to open url " + huge_url},
  };
  // The first list holds the allowed patterns, the second the denied ones. With "*" allowed, a
  // refusal in this test can only come from the argument check.
  OpenerScope allow_all{{json{{"url", "*"}}}, {}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Even an allowing scope launches nothing for arguments that do not hold a url; the huge
    // url is refused by the empty scope.
    auto result =
        open_url(c.args, c.expected_error.starts_with("Not allowed") ? OpenerScope{} : allow_all);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), c.expected_error);
  }
}

// The refusal repeats the target as given and adds " with " and the program when one is named,
// inAppBrowser included. A null program reads like an absent one. An empty url passes the argument
// check and is then refused by the patterns, which leaves the text ending in a blank.
TEST(OpenerCommandsTest, WithoutGrantedPatternsEveryTargetIsRefusedInItsOwnWords) {
  const struct {
    bool path;
    std::string args;
    std::string refusal;
  } cases[] = {
      {false, R"({"url": "https://example.org/a?b#c"})",
       "Not allowed to open url https://example.org/a?b#c"},
      {false, R"({"url": "mailto:a@b.c", "with": "thunderbird"})",
       "Not allowed to open url mailto:a@b.c with thunderbird"},
      {false, R"({"url": "https://x.test/", "with": "inAppBrowser"})",
       "Not allowed to open url https://x.test/ with inAppBrowser"},
      {false, R"({"url": "", "with": null})", "Not allowed to open url "},
      {true, R"({"path": "/tmp"})", "Not allowed to open path /tmp"},
      {true, R"({"path": "/etc/passwd", "with": "gedit"})",
       "Not allowed to open path /etc/passwd with gedit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The braces stand for a scope with both lists empty, so nothing is allowed.
    auto result = c.path ? open_path(c.args, {}) : open_url(c.args, {});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.message(), c.refusal);
  }
}

TEST(OpenerCommandsTest, AllowedPatternLaunchesAndADeniedOneAlwaysWins) {
  const OpenerScope scope{
      {json{{"url", "https://*"}}, json{{"url", "mailto:*"}}, json("https://*")},
      {json{{"url", "https://blocked.example/*"}}}};
  auto opened = open_url(R"({"url": "https://allowed.example/page?x=1#y"})", scope);
  ASSERT_TRUE(opened) << opened.message();
  // Success carries the JSON text null, the answer for an operation without a result.
  EXPECT_EQ(*opened, "null");
  EXPECT_TRUE(
      DesktopSandbox::wait_for_line(desktop().handler_log(), "https://allowed.example/page?x=1#y"));

  auto blocked = open_url(R"({"url": "https://blocked.example/a"})", scope);
  ASSERT_FALSE(blocked);
  EXPECT_EQ(blocked.message(), "Not allowed to open url https://blocked.example/a");

  // Not matched by any allowed pattern (a bare string is not a url pattern).
  auto other = open_url(R"({"url": "http://plain.example/"})", scope);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.message(), "Not allowed to open url http://plain.example/");
}

// The two logs tell the routes apart: handler_log() is written by the default handler,
// program_log() only by the program named in the request. The word inAppBrowser must therefore
// lead to the first log, and a real program path to the second.
TEST(OpenerCommandsTest, InAppBrowserCountsAsNoProgramForTheLaunch) {
  const OpenerScope scope{{json{{"url", "https://*"}}}, {}};
  ASSERT_TRUE(open_url(R"({"url": "https://in-app.example/", "with": "inAppBrowser"})", scope));
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().handler_log(), "https://in-app.example/"));

  // Built as a json value because the program's path is known only at run time; dump() does the
  // quoting.
  const json named{{"url", "https://named.example/"}, {"with", desktop().recording_program()}};
  ASSERT_TRUE(open_url(named.dump(), scope));
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().program_log(), "https://named.example/"));
}

// The "*" pattern lets the url through, so the error comes from the launch itself: the sandbox's
// desktop entry claims no such scheme. The desktop's text is passed on without a prefix.
TEST(OpenerCommandsTest, LaunchFailureIsAnsweredWithItsText) {
  const OpenerScope scope{{json{{"url", "*"}}}, {}};
  auto result = open_url(R"({"url": "vorna-unhandled-scheme:x"})", scope);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.message(), "Operation not supported");
}

TEST(OpenerCommandsTest, OpenPathLaunchesAnAllowedFolder) {
  const fs::path folder = fs::path(desktop().root()) / "docs";
  fs::create_directories(folder);
  const OpenerScope scope{{json{{"path", desktop().root() + "/*"}}}, {}};
  ASSERT_TRUE(open_path(json{{"path", folder.string()}}.dump(), scope));
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().handler_log(), folder.string()));
  auto outside = open_path(R"({"path": "/etc"})", scope);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.message(), "Not allowed to open path /etc");
}

// One bad element spoils the whole request: ["/tmp", null] fails although /tmp exists. The loop
// checks only that each input fails, not with which text.
TEST(OpenerCommandsTest, RevealNeedsExistingPathsAndFallsBackToTheFolder) {
  for (const char* args : {"{}", R"({"paths": []})", R"({"paths": "/tmp"})", R"({"paths": [1]})",
                           R"({"paths": ["/tmp", null]})", "[]", "nonsense"}) {
    SCOPED_TRACE(args);
    EXPECT_FALSE(reveal_item_in_dir(args));
  }
  auto missing = reveal_item_in_dir(R"({"paths": ["/nonexistent/vorna/file"]})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.message(), "path does not exist: /nonexistent/vorna/file");

  // The log must show the folder and not item.txt, which tells this fallback from simply opening
  // the file. The file has to exist before the call, or the request would end in the "path does
  // not exist" error checked above.
  const fs::path folder = fs::path(desktop().root()) / "reveal";
  fs::create_directories(folder);
  std::ofstream(folder / "item.txt") << "x";
  // No file manager service on the bus: the item's folder opens instead.
  auto shown = reveal_item_in_dir(json{{"paths", {(folder / "item.txt").string()}}}.dump());
  ASSERT_TRUE(shown) << shown.message();
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().handler_log(), folder.string()));
}

}  // namespace
}  // namespace vorna::integration
