// The system-handler launch: hands a URL or a file-system path to the desktop, which opens it
// with the user's default handler (browser, mail program, dialler, file manager).
#pragma once

#include <functional>
#include <optional>
#include <string>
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

// Windows: the launch without a program on a worker thread of its own, since the system may
// ask the user which program opens the target, and that prompt must not run inside the
// caller's event handler. The prompt belongs to the calling thread's active window (else its
// first shown one). `done` gets the outcome on the worker thread.
void launch_system_handler_in_background(std::string target,
                                         std::function<void(Result<void>)> done);

}  // namespace vorna::integration
