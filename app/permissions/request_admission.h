// Admission of a page->host request, before any handler sees it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/permissions/access_check.h"
#include "app/permissions/access_control.h"

namespace vorna::permissions {

// The shell's own request for channel data; it passes without a permission check.
inline constexpr std::string_view CHANNEL_DATA_COMMAND = "__vorna_ipc_fetch_channel_data";
static_assert(CHANNEL_DATA_COMMAND.size() == 30);

// Prefix of a module's command: "plugin:" + module + "|" + command.
inline constexpr std::string_view PLUGIN_COMMAND_PREFIX = "plugin:";

struct RequestAdmission {
  enum class Kind { Pass, Refused };
  Kind kind = Kind::Refused;
  std::string refusal;        // the text the page's pending call fails with; empty on Pass
  std::vector<Grant> grants;  // the grants found for a module command that passes

  bool passed() const { return kind == Kind::Pass; }
};

// Decides one request. The command is taken as raw bytes: any length, NUL or invalid UTF-8
// included, and the refusal text repeats it exactly as sent.
RequestAdmission admit_page_request(const AccessControl& access, std::string_view command,
                                    const RequestOrigin& origin);

}  // namespace vorna::permissions
