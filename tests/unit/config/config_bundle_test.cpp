#include "app/config/config_bundle.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vorna::config {
namespace {

class ShippedBundle : public testing::Test {
 protected:
  void SetUp() override {
    auto built = build_config_bundle();
    ASSERT_TRUE(built) << built.message();
    bundle_.emplace(std::move(built.value()));
  }
  const ConfigBundle& bundle() const { return *bundle_; }

 private:
  std::optional<ConfigBundle> bundle_;
};

TEST_F(ShippedBundle, CarriesTheApplicationIdentity) {
  EXPECT_EQ(bundle().identity().product_name, "VORNA");
  EXPECT_EQ(bundle().identity().version, "0.1.0");
  EXPECT_EQ(bundle().identity().identifier, "id.dunvalestudio.vorna");
}

TEST_F(ShippedBundle, DescribesThePackageWithTheParsedVersion) {
  const PackageDescription& package = bundle().package();
  EXPECT_EQ(package.name, "VORNA");
  EXPECT_EQ(package.version, (SemanticVersion{0, 1, 0, "", ""}));
  EXPECT_EQ(package.authors, "Dunvale Studio");
  EXPECT_EQ(package.description, "VORNA \xE2\x80\x94 Penilaian Saham VORNA (aplikasi desktop)");
  EXPECT_EQ(package.package_name, "vorna-desktop");
}

TEST_F(ShippedBundle, HoldsExactlyTheMainWindowWithEveryShippedValue) {
  ASSERT_EQ(bundle().windows().size(), 1u);
  const shell::WindowConfigEntry& main = bundle().windows().front();
  EXPECT_EQ(main.label, "main");
  EXPECT_FALSE(main.auto_create);
  EXPECT_EQ(main.start_url,
            shell::StartUrl::external("https://" + std::string(SERVICE_HOST) + "/select"));
  EXPECT_EQ(main.title, "VORNA");
  EXPECT_EQ(main.width, 1440.0);
  EXPECT_EQ(main.height, 900.0);
  EXPECT_EQ(main.min_width, 1100.0);
  EXPECT_EQ(main.min_height, 700.0);
  EXPECT_FALSE(main.max_width);
  EXPECT_FALSE(main.max_height);
  EXPECT_FALSE(main.x);
  EXPECT_FALSE(main.y);
  EXPECT_TRUE(main.center);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.maximizable);
  EXPECT_TRUE(main.minimizable);
  EXPECT_TRUE(main.closable);
  EXPECT_FALSE(main.fullscreen);
  EXPECT_TRUE(main.focused);
  EXPECT_TRUE(main.focusable);
  EXPECT_FALSE(main.transparent);
  EXPECT_FALSE(main.maximized);
  EXPECT_TRUE(main.visible);
  EXPECT_TRUE(main.decorated);
  EXPECT_FALSE(main.always_on_top);
  EXPECT_FALSE(main.always_on_bottom);
  EXPECT_FALSE(main.visible_on_all_workspaces);
  EXPECT_FALSE(main.content_protected);
  EXPECT_FALSE(main.skip_taskbar);
  EXPECT_TRUE(main.shadow);
  EXPECT_TRUE(main.drag_drop);
  EXPECT_FALSE(main.theme);
  EXPECT_FALSE(main.background_color);
  // The engine-level options keep the shell's standard values.
  const shell::WindowConfigEntry standard;
  EXPECT_EQ(main.incognito, standard.incognito);
  EXPECT_EQ(main.zoom_hotkeys_enabled, standard.zoom_hotkeys_enabled);
  EXPECT_EQ(main.javascript_disabled, standard.javascript_disabled);
  EXPECT_EQ(main.devtools, standard.devtools);
  EXPECT_FALSE(main.user_agent);
  EXPECT_FALSE(main.window_class_name);
  EXPECT_FALSE(main.proxy_url);
  EXPECT_FALSE(main.data_directory);
  EXPECT_FALSE(main.additional_browser_args);
}

TEST_F(ShippedBundle, FindsWindowsByTheirExactLabelOnly) {
  EXPECT_EQ(bundle().find_window("main"), &bundle().windows().front());
  EXPECT_EQ(bundle().find_window("Main"), nullptr);
  EXPECT_EQ(bundle().find_window("main "), nullptr);
  EXPECT_EQ(bundle().find_window(std::string_view("main\0", 5)), nullptr);
  EXPECT_EQ(bundle().find_window(""), nullptr);
}

TEST_F(ShippedBundle, CarriesTheSecurityPolicyAndPackagingData) {
  const SecurityPolicy& security = bundle().security();
  EXPECT_EQ(security.content_security_policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
            "img-src 'self' data:");
  EXPECT_EQ(security.content_security_policy.size(), 93u);
  EXPECT_FALSE(security.freeze_prototype);
  EXPECT_FALSE(security.headers);
  EXPECT_TRUE(security.capabilities.empty());
  EXPECT_EQ(bundle().frontend().frontend_dist, "../src");
  EXPECT_FALSE(bundle().frontend().dev_url);
  EXPECT_EQ(
      bundle().packaging().icons,
      (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                "icons/icon.icns", "icons/icon.ico"}));
  EXPECT_TRUE(bundle().plugins().empty());
}

TEST_F(ShippedBundle, GrantsNothing) {
  const permissions::AccessControl& access = bundle().access_control();
  EXPECT_TRUE(access.capabilities.empty());
  EXPECT_TRUE(access.grants.allowed_commands.empty());
  EXPECT_TRUE(access.grants.denied_commands.empty());
  EXPECT_TRUE(access.grants.command_scopes.empty());
  EXPECT_TRUE(access.grants.global_scopes.empty());
}

TEST_F(ShippedBundle, CarriesTheTwoBuiltinPagesWithTheirScriptHashes) {
  const pages::BuiltinPageTable& pages = bundle().pages();
  EXPECT_EQ(pages.assets.size(), 2u);
  EXPECT_TRUE(pages.get("/index.html"));
  EXPECT_TRUE(pages.get("/offline.js"));
  EXPECT_FALSE(pages.get("/missing.html"));
  ASSERT_EQ(pages.global_script_hashes.size(), 1u);
  EXPECT_EQ(pages.global_script_hashes.front().size(), 53u);
  auto inline_hashes = pages.inline_script_hashes.find("/index.html");
  ASSERT_NE(inline_hashes, pages.inline_script_hashes.end());
  EXPECT_TRUE(inline_hashes->second.empty());
}

TEST_F(ShippedBundle, CarriesAWellFormedDefaultIconWhenItHasOne) {
  // Absent is allowed (the system icon is used then); present means whole RGBA rows.
  const auto& icon = bundle().default_window_icon();
  if (!icon) return;
  EXPECT_GT(icon->width, 0u);
  EXPECT_GT(icon->height, 0u);
  EXPECT_EQ(icon->pixels().size(), static_cast<std::size_t>(icon->width) * icon->height * 4);
}

TEST(ConfigBundleConstants, NameTheInternalOriginAndTheServiceHost) {
  EXPECT_EQ(INTERNAL_ORIGIN_HOST, "vorna.localhost");
  EXPECT_EQ(INTERNAL_ORIGIN_HOST.size(), 15u);
  EXPECT_EQ(WINDOWS_INTERNAL_ORIGIN, "http://vorna.localhost");
  EXPECT_FALSE(SERVICE_HOST.empty());
}

TEST(PackageDescription, FailsWhenTheVersionIsNotASemanticVersion) {
  AppIdentity identity = app_identity();
  identity.version = "0.1";
  auto package = describe_package(identity);
  ASSERT_FALSE(package);
  EXPECT_NE(package.message().find("\"0.1\""), std::string::npos) << package.message();
}

TEST(MainWindowEntry, StartsOnTheSelectPageOfTheGivenHost) {
  EXPECT_EQ(main_window_entry("svc.test").start_url,
            shell::StartUrl::external("https://svc.test/select"));
}

}  // namespace
}  // namespace vorna::config
