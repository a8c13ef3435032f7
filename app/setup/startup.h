// The program's start-up: plug-ins, configuration thread, application, loop. Every fatal
// failure goes to the one fatal path the entry point passes in.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/config/config_bundle.h"
#include "app/setup/config_thread.h"
#include "app/setup/setup_step.h"
#include "base/result.h"
#include "shell/core/backend.h"
#include "shell/shell.h"

namespace vorna::setup {

inline constexpr std::string_view RUN_FAILURE_PREFIX = "gagal menjalankan aplikasi VORNA: ";
inline constexpr std::string_view THREAD_FAILURE_PREFIX =
    "unable to create thread with 8MiB stack: ";
inline constexpr std::string_view BUNDLE_FAILURE_LINE =
    "failed to create the generated configuration during creation";

// Brings the "main" window forward (un-minimise, show, focus; each failure ignored), as the
// launch with this start-up notification id when there is one. Does nothing before the
// application exists or when there is no such window.
using BringMainForward = std::function<void(std::string_view startup_id)>;

struct StartupParts {
  // Before the window shell: whether a display can be opened (the report when not). Empty: the
  // platform opens its display with the shell.
  std::function<Result<void>()> check_display;
  // Before the window shell: the single-instance check, true when a running copy took this
  // start's hand-off and the process ends with status 0. Empty: the guard plug-in checks.
  std::function<bool()> hand_off_to_running_copy;
  std::function<Result<std::unique_ptr<shell::Backend>>()> make_backend;
  // The plug-ins in registration order; the single-instance guard's second-launch handler
  // calls the function it is given.
  std::function<std::vector<shell::Plugin>(BringMainForward)> plugins;
  std::function<Result<config::ConfigBundle>()> build_bundle;
  ThreadRunner run_config_thread = run_on_thread_with_stack;
  SetupParts setup;  // probe, launcher and the fatal path
  // The support log: the start line, the start page, and what the window shell reports. May
  // be empty.
  shell::ReportLine log;
};

// Un-minimise, show and focus the window labelled "main", if any; focus comes as the launch
// with `startup_id` when it is not empty.
void bring_main_window_forward(shell::App& app, std::string_view startup_id = {});

// The application context for a configuration bundle: identifier, windows and icon from the
// bundle, built-in pages served for `internal_origin`, requests admitted by its access data.
shell::AppContext make_app_context(std::shared_ptr<const config::ConfigBundle> bundle,
                                   std::string internal_origin, shell::ReportLine log = {});

// What start-up found before the window shell is needed: the configuration bundle of a copy
// that goes on, or the status this copy ends with (0 after a hand-off, 101 after a failure).
struct EarlyStart {
  std::optional<config::ConfigBundle> bundle;
  int status = 0;
};

// Start-up up to the window shell: the configuration bundle on its thread, the display, the
// single-instance check. Uses build_bundle, run_config_thread, check_display,
// hand_off_to_running_copy and setup.fatal; none of them loads the window shell.
EarlyStart run_early_start(const StartupParts& parts);

// The rest of start-up with the bundle: platform, plug-ins, application, loop.
int run_with_bundle(StartupParts parts, config::ConfigBundle bundle);

// Runs the program (both halves above) and returns the loop's exit status. Fatal failures call
// parts.setup.fatal (which does not return in the program; should it return, the status is 101).
int run_startup(StartupParts parts);

}  // namespace vorna::setup
