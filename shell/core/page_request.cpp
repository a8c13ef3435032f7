/*
 * Decides what becomes of a page's command without running it. The gate is asked before the
 * plug-ins are searched, so a command it refuses gets the gate's text whether or not it exists.
 */
#include "shell/core/page_request.h"

namespace vorna::shell {
namespace {

constexpr std::string_view PLUGIN_PREFIX = "plugin:";

PageRequestRoute refuse(std::string text) {
  return PageRequestRoute{PageRequestRoute::Kind::Refused, std::move(text), nullptr};
}

std::string quoted_command(std::string_view command, std::string_view tail) {
  std::string text;
  text.reserve(8 + command.size() + tail.size());
  text.append("Command ").append(command).append(tail);
  return text;
}

}  // namespace

PageRequestRoute route_page_request(std::string_view command, const RequestOrigin& origin,
                                    const RequestGate& gate, const std::vector<Plugin>& plugins) {
  if (command == CHANNEL_DATA_COMMAND) {
    return PageRequestRoute{PageRequestRoute::Kind::ChannelData, {}, nullptr};
  }
  // No access data means nothing was granted.
  if (!gate) return refuse(quoted_command(command, " not allowed by ACL"));
  if (auto refusal = gate(command, origin)) return refuse(std::move(*refusal));

  if (command.starts_with(PLUGIN_PREFIX)) {
    const std::string_view rest = command.substr(PLUGIN_PREFIX.size());
    // Only the first bar splits: "plugin:a|b|c" asks plug-in "a" for the command "b|c".
    const auto bar = rest.find('|');
    if (bar != std::string_view::npos) {
      const std::string_view plugin_name = rest.substr(0, bar);
      const std::string_view command_name = rest.substr(bar + 1);
      for (const auto& plugin : plugins) {
        if (plugin.name != plugin_name) continue;
        const auto found = plugin.commands.find(command_name);
        // An empty handler counts as not found, so the caller never receives one it cannot call.
        if (found != plugin.commands.end() && found->second) {
          // The pointer leads into the caller's plugins, which must outlive the route and keep
          // this entry.
          return PageRequestRoute{PageRequestRoute::Kind::Handler, {}, &found->second};
        }
        // Names are taken as unique: a later plug-in of the same name is not tried.
        break;
      }
    }
  }
  return refuse(quoted_command(command, " not found"));
}

}  // namespace vorna::shell
