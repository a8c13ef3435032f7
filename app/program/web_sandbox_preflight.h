// Linux: web content runs only in the engine's sandbox. The check runs once the display is open
// (the refusal is also shown in a dialog) and before the first web context exists.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "shell/core/backend.h"

namespace vorna::program {

inline constexpr std::string_view WEB_SANDBOX_UNAVAILABLE =
    "VORNA tidak dapat dimulai: lingkungan terisolasi untuk halaman web tidak tersedia di sistem "
    "ini.";

using BackendOpener = std::function<Result<std::unique_ptr<shell::Backend>>()>;

// `open`, with the sandbox made mandatory before it and checked after it. When the sandbox
// cannot start, the process ends with status 101 after the report on standard error (the line
// above, then the launcher's own explanation) and the same line in a dialog.
BackendOpener with_web_sandbox_check(BackendOpener open);

}  // namespace vorna::program
