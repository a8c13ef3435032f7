// What each platform's guard (single_instance_posix.cpp, single_instance_win32.cpp) does for the
// plug-in that holds it (single_instance_plugin.cpp).
#pragma once

#include "app/integration/single_instance/single_instance.h"
#include "app/integration/single_instance/single_instance_check.h"

namespace vorna::integration {

// From now on a hand-off to this copy reaches `handler` on the main thread of `app`.
void start_answering(ClaimedGuard& guard, shell::App& app, SecondLaunchHandler handler);

// First thing at exit: later copies no longer find this one to hand off to, and wait for the
// guard instead.
void stop_answering(ClaimedGuard& guard);

// Last thing at exit, once the window state is on disk: the next copy may be the first.
void release_guard(ClaimedGuard& guard);

}  // namespace vorna::integration
