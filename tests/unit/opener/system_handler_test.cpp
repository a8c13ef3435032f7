// The system-handler launch against a private desktop whose default handlers record what
// they were given.
#include "app/integration/opener/system_handler.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "desktop_sandbox.h"

namespace vorna::integration {
namespace {

namespace fs = std::filesystem;
using testing::DesktopSandbox;

DesktopSandbox& desktop() {
  return DesktopSandbox::shared();
}

// An empty fixture: its parameter is the target to launch, and the state lives in the process-wide
// sandbox.
class SystemHandlerLaunch : public ::testing::TestWithParam<const char*> {};

// The log is not emptied between tests, so a target is only proof of its own launch if no earlier
// test in the process sent the same text. Keep that in mind when adding values.
TEST_P(SystemHandlerLaunch, HandsTheTargetUnchangedToTheDefaultHandlerOfItsScheme) {
  const std::string target = GetParam();
  auto launched = launch_system_handler(target);
  ASSERT_TRUE(launched) << launched.message();
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().handler_log(), target));
}

// One target for each scheme that the sandbox's handler claims. The escapes, "&" and "#" must
// arrive as written: a%20b may not turn into "a b".
INSTANTIATE_TEST_SUITE_P(Schemes, SystemHandlerLaunch,
                         ::testing::Values("https://example.org/path/a%20b?q=1&r=%C3%A9#section-2",
                                           "http://example.org:8080/",
                                           "mailto:someone@example.org?subject=Halo",
                                           "tel:+62-21-555-0100", "whatsapp://send?phone=628110000",
                                           "tg://resolve?domain=vorna_test"));

TEST(SystemHandlerLaunchTest, SchemeWithoutHandlerFailsWithTheDesktopsDescription) {
  // Makes sure the sandbox's environment is set before the launch, because nothing else in this
  // test touches it.
  desktop();
  auto launched = launch_system_handler("vorna-unhandled-scheme:whatever");
  ASSERT_FALSE(launched);
  EXPECT_EQ(launched.message(), "Operation not supported");
}

// The blanks in the names show that a path reaches the handler as one argument. The link has a
// name of its own, so its line cannot be confused with the folder's: the handler is given the
// link's path, not the resolved one.
TEST(SystemHandlerLaunchTest, ExistingFolderOpensInTheFileManager) {
  const fs::path folder = fs::path(desktop().root()) / "a folder";
  fs::create_directories(folder);
  const fs::path link = fs::path(desktop().root()) / "link to folder";
  fs::create_directory_symlink(folder, link);

  ASSERT_TRUE(launch_system_handler(folder.string()));
  // The desktop hands local files to handlers as paths.
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().handler_log(), folder.string()));
  // Metadata follows the link: still a folder.
  ASSERT_TRUE(launch_system_handler(link.string()));
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().handler_log(), link.string()));
}

// The sandbox makes its handler the default for text/plain, the type expected for a .txt file.
TEST(SystemHandlerLaunchTest, ExistingFileOpensWithItsDefaultProgram) {
  const fs::path file = fs::path(desktop().root()) / "notes.txt";
  std::ofstream(file) << "hello\n";
  ASSERT_TRUE(launch_system_handler(file.string()));
  EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().handler_log(), file.string()));
}

// A shell would split the second target at its blanks, pipe it and run $(id). Since the recorder
// writes one line per argument, finding the whole target on a single line proves that it was
// neither split nor expanded. The last target must arrive as it is despite looking like an option.
TEST(SystemHandlerLaunchTest, NamedProgramGetsTheTargetAsOneArgumentWithoutAShell) {
  for (const std::string target :
       {"https://example.org/?a=1&b=2#x", "it's; echo injected > /tmp/x | cat $(id) `id`",
        "  leading and trailing spaces  ", "--option-like-target"}) {
    auto launched = launch_system_handler(target, desktop().recording_program());
    ASSERT_TRUE(launched) << launched.message();
    EXPECT_TRUE(DesktopSandbox::wait_for_line(desktop().program_log(), target)) << target;
  }
}

TEST(SystemHandlerLaunchTest, MissingProgramFailsWithTheSpawnError) {
  auto launched = launch_system_handler("https://example.org/", "/nonexistent/vorna-program");
  ASSERT_FALSE(launched);
  // Only the system's part of the message is compared; the words around it may vary.
  EXPECT_NE(launched.message().find("No such file or directory"), std::string::npos)
      << launched.message();
}

// The explicit length of 22 covers 20 characters of url, the NUL and the x; without it the string
// would end at the NUL and be a valid url. An empty program name is an error too and does not mean
// "use the default handler".
TEST(SystemHandlerLaunchTest, TargetsThatCannotReachTheDesktopFail) {
  desktop();
  EXPECT_FALSE(launch_system_handler(std::string("https://example.org/\0x", 22)));
  EXPECT_FALSE(launch_system_handler(""));
  EXPECT_FALSE(launch_system_handler("https://example.org/", ""));
}

}  // namespace
}  // namespace vorna::integration
