// VORNA desktop: the program's entry. Builds the configuration, checks the display (Linux) and
// the single-instance guard before anything of the window shell is loaded or created: a later
// copy hands off and ends here. Every fatal failure ends in fatal() below.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include "app/config/config_bundle.h"
#include "app/setup/startup.h"
#include "log/line_tee.h"
#include "log/support_log.h"

#include <memory>

#include "app/integration/single_instance/single_instance_check.h"
#ifdef _WIN32
#include "app/program/program_parts.h"
#include "app/program/win32_process.h"
#else
#include "app/program/shell_module_loader.h"
#include "app/program/x11_display.h"
#endif

namespace {

constexpr int FATAL_STATUS = 101;

std::string end_line(int status) {
  return "end: status " + std::to_string(status);
}

// The one fatal path: one report on standard error and in the support log (on Windows also
// where a user sees it when nobody reads standard error), then status 101.
[[noreturn]] void fatal(const vorna::log::SupportLog& log, std::string_view message) {
  std::string report(message);
  report.push_back('\n');
  std::fwrite(report.data(), 1, report.size(), stderr);
  std::fflush(stderr);
  log.write(report);
  log.write(end_line(FATAL_STATUS));
#ifdef _WIN32
  vorna::program::show_fatal_report_if_unseen(message);
#endif
  std::exit(FATAL_STATUS);
}

}  // namespace

// Windows builds use the Unicode start-up code (-municode), whose entry is wmain; the command
// line itself is read by the single-instance guard from the system in UTF-16 either way.
#ifdef _WIN32
int wmain() {
  // Before any window, device context or system metric of this process, the configuration's
  // included: a copy that hands off asks all the same.
  vorna::program::become_dpi_aware();
#else
int main() {
#endif
  // Shared with the check's worker, which may still write when main returns.
  auto support_log = std::make_shared<vorna::log::SupportLog>(
      vorna::log::SupportLog::open(vorna::config::APP_IDENTIFIER));
  vorna::setup::StartupParts parts;
  parts.build_bundle = [] { return vorna::config::build_config_bundle(); };
  parts.setup.fatal = [support_log](std::string_view message) { fatal(*support_log, message); };
  parts.log = [support_log](std::string_view line) { support_log->write(line); };
  // Reports of links the system could not open: on standard error as before, and in the log.
  vorna::log::LineTee err(std::cerr, parts.log);
  parts.setup.err = &err;
  // Only the copy that goes on rolls the log, before its first line.
  auto roll_if_first = [support_log](bool handed_off) {
    if (!handed_off) support_log->roll();
    return handed_off;
  };
#ifdef _WIN32
  // The check runs before the Win32 shell is created: a later copy hands off and ends having
  // set up no window, theme or display connection.
  auto check = std::make_shared<vorna::integration::InstanceCheck>();
  parts.hand_off_to_running_copy = [check, roll_if_first] {
    *check = vorna::integration::check_single_instance(vorna::config::APP_IDENTIFIER);
    return roll_if_first(check->handed_off);
  };
  vorna::program::add_first_copy_parts(
      parts, [check](vorna::integration::SecondLaunchHandler handler) {
        return vorna::integration::make_single_instance_plugin(*check, std::move(handler));
      });
  const int status = vorna::setup::run_startup(std::move(parts));
  if (!check->handed_off) support_log->write(end_line(status));
  return status;
#else
  auto check = std::make_shared<vorna::integration::InstanceCheck>();
  parts.check_display = [] { return vorna::program::check_x11_display(); };
  parts.hand_off_to_running_copy = [check, roll_if_first] {
    // GDK is not loaded yet, so the launcher's id is still in the environment.
    const char* startup_id = std::getenv("DESKTOP_STARTUP_ID");
    *check = vorna::integration::check_single_instance(vorna::config::APP_IDENTIFIER,
                                                       startup_id != nullptr ? startup_id : "");
    return roll_if_first(check->handed_off);
  };
  auto early = vorna::setup::run_early_start(parts);
  if (!early.bundle) return early.status;
  vorna::program::FirstCopyHandover handover{std::move(parts), std::move(early.bundle),
                                             std::move(*check)};
  const int status = vorna::program::run_first_copy_in_module(handover);
  support_log->write(end_line(status));
  return status;
#endif
}
