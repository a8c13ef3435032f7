// The system-handler launch: hands a URL or a file-system path to the desktop, which opens it
// with the user's default handler (browser, mail program, dialler, file manager).
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"

namespace vorna::integration {

// Without a program: an existing directory opens in the file manager, an existing file with its
// default program, anything else is taken as a URI for the handler of its scheme. With a
// program: that program is started with the target as its one argument.
// Synchronous; returns once the launch was handed over, never waits for the started program.
// The error carries the platform's description ("<message> (os error N)" on Windows).
Result<void> launch_system_handler(std::string_view target,
                                   std::optional<std::string_view> program = std::nullopt);

}  // namespace vorna::integration
