// The single-instance guard: one running copy per user session. A later start hands its
// working directory and arguments to the running copy and ends with status 0.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace vorna::integration {

// Called in the running copy on the main thread, once per accepted hand-off, with the later
// copy's arguments and working directory, and the start-up notification id its launcher gave
// it (Linux; empty when there was none and on Windows).
using SecondLaunchHandler =
    std::function<void(std::vector<std::string> args, std::string cwd, std::string startup_id)>;

// The plug-in "single-instance". Its initialisation hook is the start-up check: it arms the
// guard in the first copy, and in a later copy that finds a running one it hands off and asks
// the shell to end the process with status 0. Its exit hook releases the guard.
shell::Plugin make_single_instance_plugin(std::string identifier,
                                          SecondLaunchHandler second_launch_handler);

// The usual second-launch behaviour: un-minimise, show and focus the window with this label,
// each step tried even when the one before failed. Does nothing when there is no such window.
// Main thread only.
void bring_window_forward(shell::App& app, std::string_view label);

}  // namespace vorna::integration
