#include "app/program/web_sandbox_preflight.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/start_failure_dialog.h"
#include "shell/gtk/web_sandbox.h"

namespace vorna::program {
namespace {

constexpr int FATAL_STATUS = 101;

// What this process's AppArmor confinement is, as "vorna (unconfined)"; empty without AppArmor.
std::string apparmor_label() {
  std::string label;
  if (std::FILE* file = std::fopen("/proc/self/attr/apparmor/current", "re")) {
    char buffer[256];
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    label.assign(buffer, got);
  }
  while (!label.empty() && (label.back() == '\n' || label.back() == '\0')) label.pop_back();
  return label;
}

// The launcher's words where the kernel (or AppArmor, through the uid map) refused it a user
// namespace.
bool user_namespace_refused(std::string_view explanation) {
  for (std::string_view said : {"new namespace", "uid map", "gid map", "user namespace"}) {
    if (explanation.find(said) != std::string_view::npos) return true;
  }
  return false;
}

// The one start-up failure with a dialog of its own: a program started from the desktop's menu
// has no standard error anyone sees. The report comes first, so that a terminal or the journal
// has it while the dialog waits.
[[noreturn]] void refuse_start(const std::string& explanation, const shell::ReportLine& log) {
  const bool hint = user_namespace_refused(explanation) && apparmor_label() != "vorna (unconfined)";
  std::string report(WEB_SANDBOX_UNAVAILABLE);
  report += '\n';
  if (!explanation.empty()) report += explanation + '\n';
  if (hint) report += std::string(WEB_SANDBOX_PROFILE_HINT) + '\n';
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  if (log) {
    log(report);
    log("end: status 101");
  }
  std::string shown(WEB_SANDBOX_UNAVAILABLE);
  if (hint) shown += std::string(" ") + std::string(WEB_SANDBOX_PROFILE_HINT);
  shell::gtk::show_start_failure_dialog(shown);
  std::exit(FATAL_STATUS);
}

}  // namespace

BackendOpener with_web_sandbox_check(BackendOpener open, shell::ReportLine log) {
  return
      [open = std::move(open), log = std::move(log)]() -> Result<std::unique_ptr<shell::Backend>> {
        if (!open) return make_error("no window shell platform");
        shell::gtk::keep_web_sandbox_mandatory();
        auto backend = open();
        if (!backend) return backend;
        if (auto sandbox = shell::gtk::check_web_sandbox(); !sandbox)
          refuse_start(sandbox.message(), log);
        return backend;
      };
}

}  // namespace vorna::program
