#include "shell/core/unresponsive_reports.h"

namespace vorna::shell {

UnresponsiveReports::Action UnresponsiveReports::on_report(Clock::time_point now) {
  if (reloaded_at_ && now - *reloaded_at_ <= STUCK_AFTER_RELOAD) {
    // Still stuck after a fresh load: start over with a new web view.
    reloaded_at_.reset();
    last_report_.reset();
    return Action::Rebuild;
  }
  reloaded_at_.reset();
  const auto previous = last_report_;
  last_report_ = now;
  if (asking_ || !previous || now - *previous > ASK_WITHIN) return Action::Nothing;
  asking_ = true;
  return Action::Ask;
}

bool UnresponsiveReports::question_goes_away(Clock::time_point now) const {
  return asking_ && last_report_ && now - *last_report_ >= QUIET_BEFORE_CLOSING;
}

void UnresponsiveReports::on_answer(bool reload, Clock::time_point now) {
  asking_ = false;
  if (reload) {
    reloaded_at_ = now;
    // Reports before the reload were about the page that is gone.
    last_report_.reset();
  }
}

}  // namespace vorna::shell
