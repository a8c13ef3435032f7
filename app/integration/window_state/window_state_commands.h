// The store's host operations, by command name.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "app/integration/window_state/window_state_store.h"
#include "shell/shell.h"

namespace vorna::integration {

// "save_window_state" {flags?}, "restore_state" {label, flags?} and "filename".
std::map<std::string, shell::CommandHandler, std::less<>> window_state_commands(
    std::shared_ptr<WindowStateStore> store);

}  // namespace vorna::integration
