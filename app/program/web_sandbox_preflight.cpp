#include "app/program/web_sandbox_preflight.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "shell/gtk/start_failure_dialog.h"
#include "shell/gtk/web_sandbox.h"

namespace vorna::program {
namespace {

constexpr int FATAL_STATUS = 101;

// The one start-up failure with a dialog of its own: a program started from the desktop's menu
// has no standard error anyone sees. The report comes first, so that a terminal or the journal
// has it while the dialog waits.
[[noreturn]] void refuse_start(const std::string& explanation) {
  std::string report(WEB_SANDBOX_UNAVAILABLE);
  report += '\n';
  if (!explanation.empty()) report += explanation + '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  shell::gtk::show_start_failure_dialog(WEB_SANDBOX_UNAVAILABLE);
  std::exit(FATAL_STATUS);
}

}  // namespace

BackendOpener with_web_sandbox_check(BackendOpener open) {
  return [open = std::move(open)]() -> Result<std::unique_ptr<shell::Backend>> {
    if (!open) return make_error("no window shell platform");
    shell::gtk::keep_web_sandbox_mandatory();
    auto backend = open();
    if (!backend) return backend;
    if (auto sandbox = shell::gtk::check_web_sandbox(); !sandbox) refuse_start(sandbox.message());
    return backend;
  };
}

}  // namespace vorna::program
