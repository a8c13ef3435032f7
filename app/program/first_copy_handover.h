// Linux: what the starting copy hands the window shell module once it knows it goes on as the
// first copy, and the module's one entry point. Both sides are built from the same sources in
// the same build; the entry's name carries the program's version, so that a module of another
// version is refused instead of called.
#pragma once

#include <optional>

#include "app/config/config_bundle.h"
#include "app/integration/single_instance/single_instance_check.h"
#include "app/setup/startup.h"

namespace vorna::program {

struct FirstCopyHandover {
  setup::StartupParts parts;  // the configuration and fatal path already in place
  std::optional<config::ConfigBundle> bundle;
  integration::InstanceCheck instance;
  int status = 0;  // set by the module: the loop's exit status
};

#define VORNA_STRINGIFY_(name) #name
#define VORNA_STRINGIFY(name) VORNA_STRINGIFY_(name)
inline constexpr const char* FIRST_COPY_ENTRY_NAME = VORNA_STRINGIFY(VORNA_FIRST_COPY_ENTRY);

}  // namespace vorna::program

// Runs the rest of start-up (platform, plug-ins, application, loop) in the module.
extern "C" void VORNA_FIRST_COPY_ENTRY(vorna::program::FirstCopyHandover* handover);
