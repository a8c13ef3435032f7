// Linux: loads the window shell module and runs the first copy's start-up in it.
#pragma once

#include "app/program/first_copy_handover.h"

namespace vorna::program {

// Returns the loop's exit status. A module that cannot be found or loaded goes to the fatal
// path with the run-failure report.
int run_first_copy_in_module(FirstCopyHandover& handover);

}  // namespace vorna::program
