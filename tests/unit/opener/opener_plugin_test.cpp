// The opener plug-in inside a real application on the in-process platform: what it registers,
// and how its host operations answer requests that reach them.
#include "app/integration/opener/opener.h"

#include <gtest/gtest.h>

#include "app/permissions/access_check.h"
#include "app/permissions/access_control.h"
#include "app/permissions/request_admission.h"
#include "desktop_sandbox.h"
#include "shell/headless/headless.h"

namespace vorna::integration {
namespace {

using testing::DesktopSandbox;

DesktopSandbox& desktop() {
  return DesktopSandbox::shared();
}

// The application is owned here, while platform and window are plain pointers that own nothing.
// Keep the harness alive for as long as the window is used.
struct Harness {
  shell::headless::HeadlessBackend* platform = nullptr;
  std::unique_ptr<shell::App> app;
  shell::headless::HeadlessWindow* window = nullptr;
};

// Builds an application with the opener plug-in and one window, with the given gate deciding on
// page requests. The sandbox comes first, so that the environment is in place before anything can
// reach GIO. Failed checks here use EXPECT, since ASSERT needs a function returning void; callers
// therefore test window for null before going on.
Harness start(shell::RequestGate gate) {
  desktop();
  Harness harness;
  auto backend = std::make_unique<shell::headless::HeadlessBackend>();
  // Taken before the unique_ptr is moved into the builder; the move hands over ownership but
  // leaves the object at its address.
  harness.platform = backend.get();
  shell::AppBuilder builder(std::move(backend));
  builder.plugin(make_opener_plugin());

  shell::WindowConfigEntry entry;
  entry.start_url = shell::StartUrl::external("https://app.example.test/select");
  shell::AppContext context;
  context.identifier = "id.test.opener";
  context.windows = {entry};
  context.request_gate = std::move(gate);
  auto app = builder.build(std::move(context));
  EXPECT_TRUE(app) << app.message();
  harness.app = std::move(*app);
  auto window_builder = harness.app->window_builder(entry);
  EXPECT_TRUE(window_builder);
  EXPECT_TRUE(window_builder->build());
  // The entry is given no label above, so this lookup relies on "main" being the label such a
  // window gets.
  harness.window = harness.platform->find_window("main");
  return harness;
}

// Lets every plug-in command through to its handler, as if the page had been granted it.
std::optional<std::string> admit_everything(std::string_view, const shell::RequestOrigin&) {
  return std::nullopt;
}

// The comparison depends on order: the commands must come out as open_path, open_url,
// reveal_item_in_dir. Each name must also have a callable handler behind it, not an empty one.
TEST(OpenerPluginTest, IsNamedOpenerAndOffersItsThreeOperations) {
  const shell::Plugin plugin = make_opener_plugin();
  EXPECT_EQ(plugin.name, "opener");
  std::vector<std::string> names;
  for (const auto& [name, handler] : plugin.commands) {
    EXPECT_TRUE(handler) << name;
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"open_path", "open_url", "reveal_item_in_dir"}));
}

// Exactly one script may be present, equal to link_click_script(). The last check ties the script
// to the full command name, so renaming the plug-in or its operation on one side only is noticed
// here.
TEST(OpenerPluginTest, RegistersTheLinkClickScriptForEveryPage) {
  Harness harness = start(admit_everything);
  ASSERT_NE(harness.window, nullptr);
  const auto& scripts = harness.window->view_spec().document_start_scripts;
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(scripts.front(), link_click_script());
  EXPECT_NE(scripts.front().find("\"plugin:opener|open_url\""), std::string::npos);
}

// The gate admits everything, so these answers come from behind it: the handlers' own argument and
// pattern checks, run with the patterns that make_opener_plugin() sets up. An unknown operation
// such as launch_rockets gets past the gate too and is then answered as not found, under its full
// name.
TEST(OpenerPluginTest, AdmittedRequestsStillMeetTheEmptyPatternsOfTheProgram) {
  Harness harness = start(admit_everything);
  ASSERT_NE(harness.window, nullptr);
  const struct {
    const char* command;
    const char* args;
    const char* answer;
  } cases[] = {
      {"plugin:opener|open_url", R"({"url":"https://other.example/x"})",
       "Not allowed to open url https://other.example/x"},
      {"plugin:opener|open_url", R"({"url":"tel:+62","with":"inAppBrowser"})",
       "Not allowed to open url tel:+62 with inAppBrowser"},
      {"plugin:opener|open_path", R"({"path":"/tmp","with":"xterm"})",
       "Not allowed to open path /tmp with xterm"},
      {"plugin:opener|open_url", "{not json", "invalid arguments: malformed JSON"},
      {"plugin:opener|open_url", R"({"url":["x"]})", "invalid arguments: url must be a string"},
      {"plugin:opener|reveal_item_in_dir", R"({"paths":[]})",
       "invalid arguments: paths must be a non-empty list of strings"},
      {"plugin:opener|launch_rockets", "{}", "Command plugin:opener|launch_rockets not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.args);
    auto answer = harness.window->invoke(c.command, c.args);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message(), c.answer);
  }
}

// All three commands get the same url argument, which does not suit open_path or
// reveal_item_in_dir. The answer is still the ACL refusal and not "invalid arguments", which shows
// that the gate decides before a handler reads its input.
TEST(OpenerPluginTest, TheProgramsAdmissionRefusesEveryOpenerRequestBeforeItRuns) {
  const auto access = permissions::shipped_access_control();
  Harness harness =
      start([access](std::string_view command,
                     const shell::RequestOrigin& origin) -> std::optional<std::string> {
        // The shell and the permissions code each have their own RequestOrigin, so the fields are
        // carried over one by one. An empty result admits the request; a text refuses it and
        // becomes the page's answer.
        auto admission = permissions::admit_page_request(
            access, command,
            permissions::RequestOrigin{origin.window_label, origin.webview_label, origin.page_url,
                                       origin.internal_origin});
        if (admission.passed()) return std::nullopt;
        return admission.refusal;
      });
  ASSERT_NE(harness.window, nullptr);
  for (const char* command :
       {"plugin:opener|open_url", "plugin:opener|open_path", "plugin:opener|reveal_item_in_dir"}) {
    auto answer = harness.window->invoke(command, R"({"url":"https://x.example/"})");
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.message(), std::string("Command ") + command + " not allowed by ACL");
  }
}

}  // namespace
}  // namespace vorna::integration
