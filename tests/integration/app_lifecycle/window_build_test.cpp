// What the shell hands the platform for a window, and windows by label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_app.h"

namespace vorna::shell {
namespace {

using headless::HeadlessWindow;
using testing::context_with;
using testing::entry;
using testing::HeadlessApp;

Plugin script_plugin(std::string name, std::string script) {
  Plugin plugin;
  plugin.name = std::move(name);
  // The script is copied into the hook, which runs only when the app is built, long after this
  // function has returned.
  plugin.initialize = [script](PluginContext& context) {
    context.add_document_start_script(script);
    return success();
  };
  return plugin;
}

struct Built {
  std::unique_ptr<App> app;
  HeadlessWindow* window = nullptr;
};

class WindowBuild : public ::testing::Test {
 protected:
  // Builds one window outside the loop, as the setup step would inside it.
  Result<Window*> build(WindowConfigEntry config, AppContext context = context_with({}),
                        NavigationHandler navigation = {}) {
    // A builder builds once, so a test can use this helper a single time and must register its
    // plug-ins before. Further windows come from app_->window_builder().
    auto app = harness_.builder.build(std::move(context));
    if (!app) return app.error();
    // Kept in the fixture so that the app, and with it the returned window, lives on after this
    // call.
    app_ = std::move(*app);
    auto builder = app_->window_builder(config);
    if (!builder) return builder.error();
    // An empty handler, the default, lets the start page load.
    builder->on_navigation(std::move(navigation));
    return builder->build();
  }
  HeadlessWindow* only_window() {
    return harness_.backend->windows().empty() ? nullptr : harness_.backend->windows().front();
  }

  HeadlessApp harness_;
  std::unique_ptr<App> app_;
};

// The built-in "index.html" is loaded as the root of the internal origin, and the origin itself
// has no trailing slash.
TEST_F(WindowBuild, BuiltinPageStartsOnTheInternalOriginWithItsOrigin) {
  ASSERT_TRUE(build(entry("main")).ok());
  const WebViewSpec& view_spec = only_window()->view_spec();
  EXPECT_EQ(view_spec.start_url, "vorna://localhost/");
  EXPECT_EQ(view_spec.window_origin, "vorna://localhost");
  EXPECT_EQ(only_window()->loaded_urls(), std::vector<std::string>{"vorna://localhost/"});
}

TEST_F(WindowBuild, ExternalStartUrlIsLoadedUnchangedAndKeepsANonDefaultPortInItsOrigin) {
  ASSERT_TRUE(
      build(entry("main", false, StartUrl::external("https://example.com:8443/a?b#c"))).ok());
  EXPECT_EQ(only_window()->view_spec().start_url, "https://example.com:8443/a?b#c");
  EXPECT_EQ(only_window()->view_spec().window_origin, "https://example.com:8443");
}

// The space in the host makes the address invalid. The count of 0 shows that it is rejected before
// the platform is asked for a window.
TEST_F(WindowBuild, InvalidStartUrlFailsTheBuildWithoutAWindow) {
  auto window = build(entry("main", false, StartUrl::external("https://exa mple.com/")));
  EXPECT_FALSE(window.ok());
  EXPECT_EQ(harness_.backend->created_window_count(), 0u);
}

TEST_F(WindowBuild, CarriesIdentifierDefaultIconAndPluginScriptsInRegistrationOrder) {
  harness_.builder.plugin(script_plugin("first", "window.a = 1;"))
      .plugin(script_plugin("second", "window.b = 2;"));
  AppContext context = context_with({});
  // Two by one pixels at four bytes each, hence the eight values.
  context.default_window_icon = Icon{2, 1, {1, 2, 3, 4, 5, 6, 7, 8}, {}};
  ASSERT_TRUE(build(entry("main"), std::move(context)).ok());
  const WebViewSpec& view_spec = only_window()->view_spec();
  EXPECT_EQ(view_spec.identifier, "test.vorna");
  ASSERT_TRUE(view_spec.icon.has_value());
  EXPECT_EQ(view_spec.icon->rgba, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(view_spec.document_start_scripts,
            (std::vector<std::string>{"window.a = 1;", "window.b = 2;"}));
}

TEST_F(WindowBuild, NavigationHandlerDecidesTheVeryFirstLoad) {
  std::vector<std::string> asked;
  auto refuse_all = [&](const std::string& url) {
    asked.push_back(url);
    return NavigationDecision::Refuse;
  };
  // A refused first load does not fail the build: the window exists, with nothing loaded and the
  // address listed as refused.
  ASSERT_TRUE(build(entry("main"), context_with({}), refuse_all).ok());
  EXPECT_EQ(asked, std::vector<std::string>{"vorna://localhost/"});
  EXPECT_TRUE(only_window()->loaded_urls().empty());
  EXPECT_EQ(only_window()->refused_urls(), asked);
}

TEST_F(WindowBuild, PluginsHearOfTheWindowBeforeTheBuilderReturnsAndCanLookItUp) {
  bool found_by_label = false;
  Plugin watcher;
  watcher.name = "watcher";
  watcher.on_window_created = [&](App& app, Window& window) {
    // Comparing addresses shows that the window is already registered under its label when the
    // hook runs, and that it is the same object.
    found_by_label = app.get_window("main") == &window;
  };
  harness_.builder.plugin(std::move(watcher));
  ASSERT_TRUE(build(entry("main")).ok());
  EXPECT_TRUE(found_by_label);
}

// A label may be used twice. Both windows are kept, but the look-up goes on returning the earlier
// one, and it tells "Main" from "main".
TEST_F(WindowBuild, FirstWindowOfALabelWinsTheLookUp) {
  ASSERT_TRUE(build(entry("main")).ok());
  Window* first = app_->get_window("main");
  auto second = app_->window_builder(entry("main"))->build();
  ASSERT_TRUE(second.ok());
  EXPECT_NE(*second, first);
  EXPECT_EQ(app_->get_window("main"), first);
  EXPECT_EQ(app_->windows().size(), 2u);
  EXPECT_EQ(app_->get_window("Main"), nullptr);
}

}  // namespace
}  // namespace vorna::shell
