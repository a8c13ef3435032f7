/*
 * Assembles the compiled-in settings of the program into one ConfigBundle. build_config_bundle
 * fills a ConfigBundleParts piece by piece and moves it into the bundle, whose accessors only give
 * out const access. The package description is derived from the identity, so the identity has to
 * be in place first. A version text that does not parse ends the build with its error, while a
 * failed icon load just leaves that optional empty. Parts not assigned here, such as the plug-in
 * settings, keep their empty defaults.
 */
#include "app/config/config_bundle.h"

#include "app/config/default_window_icon.h"
#include "app/permissions/access_control.h"

namespace vorna::config {
namespace {

constexpr std::string_view CONTENT_SECURITY_POLICY =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:";
// An edit that changes the length of the policy stops the build until this count is changed with
// it; an edit of equal length passes unnoticed.
static_assert(CONTENT_SECURITY_POLICY.size() == 93);

constexpr std::string_view LONG_NAME = "Penilaian Saham VORNA";

}  // namespace

// The pointer refers into this bundle's own window list, so it must not be kept longer than the
// bundle.
const shell::WindowConfigEntry* ConfigBundle::find_window(std::string_view label) const {
  for (const shell::WindowConfigEntry& entry : parts_.windows) {
    if (entry.label == label) return &entry;
  }
  return nullptr;
}

shell::WindowConfigEntry main_window_entry(std::string_view service_host) {
  shell::WindowConfigEntry entry;
  entry.label = std::string(MAIN_WINDOW_LABEL);
  // The setup step creates this window itself, after the probe has chosen its start page.
  entry.auto_create = false;
  // The host is pasted between scheme and path, so it must come bare: no scheme and no trailing
  // slash.
  entry.start_url = shell::StartUrl::external("https://" + std::string(service_host) + "/select");
  entry.title = std::string(PRODUCT_NAME);
  entry.width = 1440.0;
  entry.height = 900.0;
  entry.min_width = 1100.0;
  entry.min_height = 700.0;
  entry.max_width.reset();
  entry.max_height.reset();
  entry.x.reset();
  entry.y.reset();
  entry.center = true;
  entry.resizable = true;
  entry.maximizable = true;
  entry.minimizable = true;
  entry.closable = true;
  entry.fullscreen = false;
  entry.focused = true;
  entry.focusable = true;
  entry.transparent = false;
  entry.maximized = false;
  entry.visible = true;
  entry.decorated = true;
  entry.always_on_top = false;
  entry.always_on_bottom = false;
  entry.visible_on_all_workspaces = false;
  entry.content_protected = false;
  entry.skip_taskbar = false;
  entry.shadow = true;
  entry.drag_drop = true;
  entry.theme.reset();
  entry.background_color.reset();
  return entry;
}

AppIdentity app_identity() {
  return AppIdentity{std::string(PRODUCT_NAME), std::string(APP_VERSION),
                     std::string(APP_IDENTIFIER)};
}

Result<PackageDescription> describe_package(const AppIdentity& identity) {
  auto version = parse_semantic_version(identity.version);
  // The parser's error is passed on unchanged, before any field is filled.
  if (!version) return version.error();
  PackageDescription package;
  package.name = identity.product_name;
  package.version = std::move(version.value());
  package.authors = "Dunvale Studio";
  package.description =
      identity.product_name + " \u2014 " + std::string(LONG_NAME) + " (aplikasi desktop)";
  package.package_name = "vorna-desktop";
  return package;
}

Result<ConfigBundle> build_config_bundle() {
  ConfigBundleParts parts;

  parts.windows.push_back(main_window_entry(SERVICE_HOST));

  parts.security.content_security_policy = std::string(CONTENT_SECURITY_POLICY);
  parts.security.freeze_prototype = false;
  parts.frontend.frontend_dist = "../src";
  parts.packaging.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                           "icons/icon.icns", "icons/icon.ico"};

  // A missing or unreadable icon is not worth stopping for: windows fall back to the system's.
  parts.default_window_icon = load_default_window_icon();

  // describe_package reads this identity; run before this line it would see an empty version and
  // fail with "expected major.minor.patch".
  parts.identity = app_identity();
  auto package = describe_package(parts.identity);
  if (!package) return package.error();
  parts.package = std::move(package.value());

  parts.pages = pages::packed_builtin_pages();
  parts.access_control = permissions::shipped_access_control();
  return ConfigBundle(std::move(parts));
}

}  // namespace vorna::config
