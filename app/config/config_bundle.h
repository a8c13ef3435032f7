// The configuration bundle: every setting of the program, compiled in, built once at start-up
// and read-only afterwards.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config/internal_origin.h"
#include "app/config/semantic_version.h"
#include "app/config/service_host.h"
#include "app/pages/builtin_page_table.h"
#include "app/permissions/access_control.h"
#include "base/result.h"
#include "shell/window_config.h"

namespace vorna::config {

inline constexpr std::string_view PRODUCT_NAME = "VORNA";
inline constexpr std::string_view APP_VERSION = "0.1.0";
inline constexpr std::string_view APP_IDENTIFIER = "id.dunvalestudio.vorna";
inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";

struct AppIdentity {
  std::string product_name;
  std::string version;     // a semantic version text
  std::string identifier;  // reverse-domain; names the per-user folders and single-instance objects
};

struct PackageDescription {
  std::string name;
  SemanticVersion version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct SecurityPolicy {
  std::string content_security_policy;
  bool freeze_prototype = false;
  std::optional<std::map<std::string, std::string>> headers;  // custom response headers
  std::vector<std::string> capabilities;                      // capability identifiers
};

struct FrontendConfig {
  std::string frontend_dist;  // relative to the directory of the configuration
  std::optional<std::string> dev_url;
};

struct PackagingConfig {
  std::vector<std::string> icons;
};

// Plug-in name -> its settings; empty, so every plug-in runs with its standard settings.
using PluginConfig = std::map<std::string, nlohmann::json, std::less<>>;

// Everything the bundle is made of, for build_config_bundle and for tests that need a bundle
// with other values.
struct ConfigBundleParts {
  AppIdentity identity;
  PackageDescription package;
  std::vector<shell::WindowConfigEntry> windows;
  SecurityPolicy security;
  FrontendConfig frontend;
  PackagingConfig packaging;
  pages::BuiltinPageTable pages;
  std::optional<shell::Icon> default_window_icon;
  PluginConfig plugins;
  permissions::AccessControl access_control;
};

class ConfigBundle {
 public:
  explicit ConfigBundle(ConfigBundleParts parts) : parts_(std::move(parts)) {}

  const AppIdentity& identity() const { return parts_.identity; }
  const PackageDescription& package() const { return parts_.package; }
  const std::vector<shell::WindowConfigEntry>& windows() const { return parts_.windows; }
  const SecurityPolicy& security() const { return parts_.security; }
  const FrontendConfig& frontend() const { return parts_.frontend; }
  const PackagingConfig& packaging() const { return parts_.packaging; }
  const pages::BuiltinPageTable& pages() const { return parts_.pages; }
  const std::optional<shell::Icon>& default_window_icon() const {
    return parts_.default_window_icon;
  }
  const PluginConfig& plugins() const { return parts_.plugins; }
  const permissions::AccessControl& access_control() const { return parts_.access_control; }

  // The first window entry whose label is exactly `label`, or nullptr.
  const shell::WindowConfigEntry* find_window(std::string_view label) const;

 private:
  ConfigBundleParts parts_;
};

// The shipped "main" window entry for the given service host.
shell::WindowConfigEntry main_window_entry(std::string_view service_host);

AppIdentity app_identity();

// The package description of `identity`; fails when its version is not a semantic version.
Result<PackageDescription> describe_package(const AppIdentity& identity);

// Builds the bundle. Fails only when the version text is not a semantic version.
Result<ConfigBundle> build_config_bundle();

}  // namespace vorna::config
