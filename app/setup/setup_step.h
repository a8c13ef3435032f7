// The program's setup step: finds the "main" window entry, lets the probe pick the start page
// on a working copy, attaches the navigation policy and builds the window.
#pragma once

#include <functional>
#include <iostream>
#include <ostream>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/shell.h"

namespace vorna::setup {

inline constexpr std::string_view MAIN_WINDOW_LABEL = "main";
inline constexpr std::string_view MAIN_WINDOW_NOT_FOUND =
    "konfigurasi jendela 'main' tidak ditemukan";

// The program's one fatal path: reports the message and ends the process with status 101.
// Should it return (only a test does that), the caller gives up with an error.
using FatalStop = std::function<void(std::string_view message)>;
// Whether the service host accepts a connection.
using ReachabilityProbe = std::function<bool()>;
// Hands a URL to the system's default handler for it.
using SystemLauncher = std::function<Result<void>(std::string_view url)>;
// The same without waiting for it: `done` gets the outcome later, on any thread.
using BackgroundLauncher =
    std::function<void(std::string url, std::function<void(Result<void>)> done)>;

struct SetupParts {
  ReachabilityProbe probe;  // none: the configured start page stays
  SystemLauncher launcher;
  // When set, used instead of `launcher`: the handlers return at once, and a failed launch's
  // line is written on the main thread once the outcome is known.
  BackgroundLauncher background_launcher;
  FatalStop fatal;
  std::ostream* err = &std::cerr;  // where a link that cannot be opened outside is reported
};

// The first entry whose label is exactly "main" (same length, same bytes), or nullptr.
const shell::WindowConfigEntry* find_main_entry(const std::vector<shell::WindowConfigEntry>& list);

// The navigation and new-window handlers of the main window: internal targets stay, external
// ones go to `launcher` and are refused. `err` must outlive the handlers.
shell::NavigationHandler make_navigation_handler(SystemLauncher launcher, std::ostream& err);
shell::NewWindowHandler make_new_window_handler(SystemLauncher launcher, std::ostream& err);

// One run of the setup step. Never changes the application's configuration.
Result<void> run_setup_step(shell::App& app, const SetupParts& parts);

// The step as the shell's setup hook.
shell::SetupHook make_setup_hook(SetupParts parts);

}  // namespace vorna::setup
