// The program's setup step: finds the "main" window entry, lets the probe pick the start page
// on a working copy, attaches the navigation policy and builds the window.
#pragma once

#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/shell.h"

namespace vorna::setup {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_NOT_FOUND =
    "konfigurasi jendela 'main' tidak ditemukan";
inline constexpr std::string_view SETUP_FAILURE_PREFIX =
    "Failed to setup app: error encountered during setup hook: ";

// The program's one fatal path: reports the message and ends the process with status 101.
// Should it return (only a test does that), the caller gives up with an error.
using FatalStop = std::function<void(std::string_view message)>;
// Whether the service host accepts a connection, the way the web view goes there; a proxy named
// in the main window's configuration wins over the system's.
using ReachabilityProbe = std::function<bool(const std::optional<std::string>& configured_proxy)>;
// Runs the check's work beside the main thread and its answer back on it (App::run_beside).
using BesideRunner =
    std::function<void(shell::App& app, std::function<std::function<void()>()> work)>;
// Hands a URL to the system's default handler for it.
using SystemLauncher = std::function<Result<void>(std::string_view url)>;
// The same without waiting for it: `done` gets the outcome later, on any thread.
using BackgroundLauncher =
    std::function<void(std::string url, std::function<void(Result<void>)> done)>;

struct SetupParts {
  // None: the configured start page stays, and the window is built and started at once.
  // Otherwise the check runs beside the making of the window and its web view, which wait,
  // hidden and not navigated, for its answer.
  ReachabilityProbe probe;
  // The host the engine resolves ahead while the check runs (none: nothing ahead).
  std::string service_host;
  BesideRunner run_beside;  // empty: App::run_beside
  SystemLauncher launcher;
  // When set, used instead of `launcher`: the handlers return at once, and a failed launch's
  // line is written on the main thread once the outcome is known.
  BackgroundLauncher background_launcher;
  FatalStop fatal;
  std::ostream* err = &std::cerr;  // where a link that cannot be opened outside is reported
  shell::ReportLine log;           // the support log (the start page chosen); may be empty
};

// The first entry whose label is exactly "main" (same length, same bytes), or nullptr.
const shell::WindowConfigEntry* find_main_entry(const std::vector<shell::WindowConfigEntry>& list);

// The navigation and new-window handlers of the main window: internal targets stay, external
// ones go to `launcher` and are refused. `err` must outlive the handlers.
shell::NavigationHandler make_navigation_handler(SystemLauncher launcher, std::ostream& err);
shell::NewWindowHandler make_new_window_handler(SystemLauncher launcher, std::ostream& err);

// One run of the setup step. Never changes the application's configuration. With a probe,
// the main window gets its start page once the check has decided (on the main thread, from
// the loop); a failure to start it then is fatal ("Failed to setup app: ...").
Result<void> run_setup_step(shell::App& app, const SetupParts& parts);

// The step as the shell's setup hook.
shell::SetupHook make_setup_hook(SetupParts parts);

}  // namespace vorna::setup
