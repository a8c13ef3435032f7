// The external opener plug-in ("opener"): its host operations "open_url", "open_path" and
// "reveal_item_in_dir", and the link-click script it puts into every page.
#pragma once

#include <string_view>

#include "shell/shell.h"

namespace vorna::integration {

// The plug-in's name as pages address it: "plugin:opener|<command>".
inline constexpr std::string_view OPENER_PLUGIN_NAME = "opener";

// The plug-in with its standard settings. Its initialisation registers the link-click script
// at document start; its commands check the caller's URL/path patterns (none are granted in
// this program) before launching anything.
shell::Plugin make_opener_plugin();

// The link-click script as registered at document start.
std::string_view link_click_script();

}  // namespace vorna::integration
