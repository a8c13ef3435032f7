// The plug-in "single-instance" over either platform's guard (guard_hooks.h).
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/integration/single_instance/guard_hooks.h"

namespace vorna::integration {
namespace {

// State shared by the plug-in's hooks. With an identifier the check is made at start-up; without
// one, the guard from an earlier check is used as given, and may be empty.
struct GuardPlugin {
  std::optional<std::string> identifier;  // set: the check is still to be made
  SecondLaunchHandler handler;
  std::shared_ptr<ClaimedGuard> guard;

  Result<void> start_up(shell::PluginContext& context) {
    if (identifier) {
      InstanceCheck check =
          check_single_instance(*identifier, context.app().startup_notification_id());
      if (check.handed_off) {
        // Returns with the guard still empty, so the exit hooks have nothing to release.
        context.end_process(0);
        return success();
      }
      guard = std::move(check.guard);
    }
    // An independent copy has no guard and runs on without answering later starts.
    if (guard) start_answering(*guard, context.app(), handler);
    return success();
  }
};

shell::Plugin guard_plugin(std::shared_ptr<GuardPlugin> state) {
  shell::Plugin plugin;
  plugin.name = "single-instance";
  plugin.initialize = [state](shell::PluginContext& context) { return state->start_up(context); };
  // Exit has two steps: this one stops answering but keeps the lock, and after_exit gives the lock
  // up, so a later copy waits until then.
  plugin.on_exit = [state](shell::App&) {
    if (state->guard) stop_answering(*state->guard);
  };
  plugin.after_exit = [state](shell::App&) {
    if (state->guard) release_guard(*state->guard);
  };
  return plugin;
}

}  // namespace

shell::Plugin make_single_instance_plugin(std::string identifier,
                                          SecondLaunchHandler second_launch_handler) {
  auto state = std::make_shared<GuardPlugin>();
  state->identifier = std::move(identifier);
  state->handler = std::move(second_launch_handler);
  return guard_plugin(std::move(state));
}

shell::Plugin make_single_instance_plugin(InstanceCheck check,
                                          SecondLaunchHandler second_launch_handler) {
  auto state = std::make_shared<GuardPlugin>();
  // Only the guard is taken over; the caller must act on `handed_off` itself. The identifier stays
  // unset, so start_up does not check again.
  state->guard = std::move(check.guard);
  state->handler = std::move(second_launch_handler);
  return guard_plugin(std::move(state));
}

}  // namespace vorna::integration
