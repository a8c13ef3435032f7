// The guard in two parts, so that a later copy hands off and ends before the window shell is
// loaded (Linux) or created (Windows). The check claims the guard — lock and listening socket,
// or mutex and message window — or hands off to the copy holding it; the plug-in made from its
// result starts answering hand-offs once the application exists.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/integration/single_instance/single_instance.h"

namespace vorna::integration {

struct ClaimedGuard;  // what the first copy holds: lock and socket, or mutex and window

struct InstanceCheck {
  // End with status 0: a running copy took this start's hand-off, or hangs, or could not take
  // it and kept its lock past the wait.
  bool handed_off = false;
  // This is the first copy: the guard it holds. Empty for an independent copy (Linux, when
  // there is no usable folder).
  std::shared_ptr<ClaimedGuard> guard;
};

// startup_id: the launcher's start-up notification id of this start (DESKTOP_STARTUP_ID), handed
// to the running copy with the payload; empty when there is none. Windows has none.
InstanceCheck check_single_instance(std::string_view identifier, std::string_view startup_id = {});

// The plug-in "single-instance" for a copy that made the check: its initialisation hook lets
// the guard it was given hand second launches to the handler; its exit hook releases the guard.
shell::Plugin make_single_instance_plugin(InstanceCheck check,
                                          SecondLaunchHandler second_launch_handler);

}  // namespace vorna::integration
