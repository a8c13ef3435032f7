// Releasing engine objects on the thread that owns them.
#pragma once

#include <functional>

namespace vorna::shell::gtk {

// Runs the task now when called on the thread running the default main context, otherwise
// queues it there. Engine objects (requests, replies) are only touched on that thread.
void on_main_thread(std::function<void()> task);

}  // namespace vorna::shell::gtk
