// The window shell module's entry: the first copy's start-up from the platform on. Only this
// function is visible outside the module.
#include <utility>

#include "app/program/first_copy_handover.h"
#include "app/program/program_parts.h"
#include "app/program/web_sandbox_preflight.h"

extern "C" __attribute__((visibility("default"))) void VORNA_FIRST_COPY_ENTRY(
    vorna::program::FirstCopyHandover* handover) {
  using vorna::integration::SecondLaunchHandler;
  auto check = std::move(handover->instance);
  vorna::program::add_first_copy_parts(handover->parts, [check](SecondLaunchHandler handler) {
    return vorna::integration::make_single_instance_plugin(check, std::move(handler));
  });
  handover->parts.make_backend = vorna::program::with_web_sandbox_check(
      std::move(handover->parts.make_backend), handover->parts.log);
  handover->status =
      vorna::setup::run_with_bundle(std::move(handover->parts), std::move(*handover->bundle));
}
