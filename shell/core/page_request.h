// Admission and routing of a page->host request, before any handler runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "shell/shell.h"

namespace vorna::shell {

struct PageRequestRoute {
  enum class Kind {
    ChannelData,  // the shell's own channel-data request: answered with "null"
    Refused,      // refusal holds the text the page's call fails with
    Handler       // handler is the plug-in command to run
  };
  Kind kind = Kind::Refused;
  std::string refusal;
  const CommandHandler* handler = nullptr;
};

// In this order: the channel-data command passes; the gate may refuse (without a gate every
// command is refused as not allowed); "plugin:<name>|<command>" reaches that plug-in's
// command; anything else is refused as not found. The command is raw bytes of any length.
PageRequestRoute route_page_request(std::string_view command, const RequestOrigin& origin,
                                    const RequestGate& gate, const std::vector<Plugin>& plugins);

}  // namespace vorna::shell
