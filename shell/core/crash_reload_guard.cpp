/*
 * Decides after each death of the page's process whether to reload, from state that a finished
 * load clears.
 */
#include "shell/core/crash_reload_guard.h"

namespace vorna::shell {

CrashReloadGuard::Action CrashReloadGuard::on_process_gone() {
  if (given_up_) return Action::Nothing;
  // The first death only sets reload_pending_; the fourth without a finished load gives up.
  if (reload_pending_ && ++deaths_during_reload_ >= MAX_DEATHS_DURING_RELOAD) {
    given_up_ = true;
    reload_pending_ = false;
    return Action::GiveUp;
  }
  reload_pending_ = true;
  return Action::Reload;
}

void CrashReloadGuard::on_load_finished() {
  reload_pending_ = false;
  deaths_during_reload_ = 0;
  given_up_ = false;
}

}  // namespace vorna::shell
