// The parts of start-up only the first copy needs: platform, plug-ins, probe, system handler.
#pragma once

#include <functional>
#include <string_view>

#include "app/integration/single_instance/single_instance.h"
#include "app/setup/startup.h"

namespace vorna::program {

// Makes the "single-instance" plug-in around the program's second-launch handler.
using SingleInstancePluginMaker = std::function<shell::Plugin(integration::SecondLaunchHandler)>;

// Fills in the platform, the plug-ins in their fixed order and the setup step's probe and
// system handler.
void add_first_copy_parts(setup::StartupParts& parts, SingleInstancePluginMaker single_instance);

}  // namespace vorna::program
