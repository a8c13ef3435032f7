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

// Added to the report and the dialog when the launcher was refused a user namespace and the
// program does not run under its AppArmor profile: where AppArmor lets only the programs it
// names make user namespaces, loading the profile (or installing the package again) is the cure.
inline constexpr std::string_view WEB_SANDBOX_PROFILE_HINT =
    "Jika sistem ini memakai AppArmor, muat profil VORNA dengan perintah "
    "sudo apparmor_parser -r /etc/apparmor.d/vorna atau pasang ulang paket vorna.";

using BackendOpener = std::function<Result<std::unique_ptr<shell::Backend>>()>;

// `open`, with the sandbox made mandatory before it and checked after it. When the sandbox
// cannot start, the process ends with status 101 after the report on standard error (the line
// above, then the launcher's own explanation, then the profile hint where it applies) and the
// same line, with the hint, in a dialog. The report also goes to `log` (the support log).
BackendOpener with_web_sandbox_check(BackendOpener open, shell::ReportLine log = {});

}  // namespace vorna::program
