// The proxy a window configuration names, in the one form both web engines take.
#pragma once

#include <optional>
#include <string>

#include "shell/window_config.h"

namespace vorna::shell {

// "http://host:port" or "socks5://host:port" (a trailing path dropped); nothing for anything
// else, which names no proxy the engines understand.
std::optional<std::string> engine_proxy(const WindowConfigEntry& config);

}  // namespace vorna::shell
