// The engine's web-process sandbox (bubblewrap): turned on for every web context, and checked
// before the first one exists. WebKitGTK may abort the whole process, or quietly start web
// processes without their sandbox, when the sandbox cannot start; neither may happen to the
// program's users, so start-up looks first and ends when it cannot be had.
// The check and the dialog take no GTK or WebKit type: start-up calls them across the module.
#pragma once

#include <string_view>

#include "base/result.h"

typedef struct _WebKitWebContext WebKitWebContext;

namespace vorna::shell::gtk {

// WebKitGTK starts its sandbox with this file, never through a search of PATH.
inline constexpr const char* SANDBOX_LAUNCHER = "/usr/bin/bwrap";

// Before GTK starts, while the process has one thread: removes the one variable with which
// WebKitGTK starts web processes without their sandbox (a developer's switch that must not
// reach the program's users).
void keep_web_sandbox_mandatory();

// Starts the launcher once with what WebKitGTK's web processes get (new PID, UTS, network, IPC
// and, where the launcher needs one, user namespaces; /proc and /dev of their own; a system-call
// filter) and runs `true` in it. The error carries the launcher's own explanation.
Result<void> check_web_sandbox();

// Turns the web-process sandbox on; before any web process of the context exists.
void enable_web_sandbox(WebKitWebContext* context);

}  // namespace vorna::shell::gtk
