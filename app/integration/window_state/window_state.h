// The window-state store: remembers each window's size, position and states across runs.
#pragma once

#include <string>

#include "app/integration/window_state/window_state_settings.h"
#include "shell/shell.h"

namespace vorna::integration {

// The plug-in "window-state" with the standard settings: file ".window-state.json", all state
// flags (63), no window excluded, none skipped at the first restore, no label predicate.
// `report` hears why the file could not be written at the end of a run.
shell::Plugin make_window_state_plugin(std::string identifier,
                                       std::function<void(const std::string&)> report = {});

// The same plug-in with explicit settings.
shell::Plugin make_window_state_plugin(WindowStateSettings settings);

}  // namespace vorna::integration
