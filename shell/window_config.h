// Window configuration entries: what a window is built from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vorna::shell {

// Where a window's web view starts.
struct StartUrl {
  enum class Kind {
    External,     // an absolute http(s) URL, loaded unchanged
    BuiltinPage,  // a path relative to the internal origin, such as "index.html"
    CustomScheme  // a URL of a scheme the shell serves itself
  };
  Kind kind = Kind::BuiltinPage;
  std::string value = "index.html";

  static StartUrl external(std::string url) { return {Kind::External, std::move(url)}; }
  static StartUrl builtin_page(std::string path) { return {Kind::BuiltinPage, std::move(path)}; }
  static StartUrl custom_scheme(std::string url) { return {Kind::CustomScheme, std::move(url)}; }
  bool operator==(const StartUrl&) const = default;
};

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Rgba&) const = default;
};

enum class Theme { Light, Dark };

// Defaults are the shell's standard values; the program's own entry sets its fields explicitly.
struct WindowConfigEntry {
  std::string label = "main";
  bool auto_create = true;
  StartUrl start_url;
  std::string title = "";
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width, min_height;
  std::optional<double> max_width, max_height;
  std::optional<double> x, y;  // applied only when both are present
  bool center = false;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool fullscreen = false;
  bool focused = true;
  bool focusable = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorated = true;
  bool always_on_top = false;
  bool always_on_bottom = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool drag_drop = true;
  std::optional<Theme> theme;
  std::optional<Rgba> background_color;
  // Engine-level options; the program leaves them at their standard values.
  bool incognito = false;
  bool zoom_hotkeys_enabled = false;
  bool javascript_disabled = false;
  bool devtools = false;
  std::optional<std::string> user_agent;
  std::optional<std::string> window_class_name;
  std::optional<std::string> proxy_url;
  std::optional<std::string> data_directory;
  std::optional<std::string> additional_browser_args;
};

}  // namespace vorna::shell

namespace vorna::shell {

// An RGBA image, 4 bytes per pixel, rows top to bottom. An image decoded at run time owns its
// pixels (`rgba`); one built into the program is read where it lies (`builtin_rgba`), because a
// copy would touch every page of it on each start, a later copy's too.
struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
  std::span<const std::uint8_t> builtin_rgba;  // data that lives as long as the program

  std::span<const std::uint8_t> pixels() const {
    return builtin_rgba.empty() ? std::span<const std::uint8_t>(rgba) : builtin_rgba;
  }
};

}  // namespace vorna::shell
