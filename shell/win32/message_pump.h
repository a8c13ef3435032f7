// Waiting on the main thread while its window messages keep flowing.
#pragma once

#include <functional>

namespace vorna::shell::win32 {

// Dispatches the thread's messages until done() holds (true) or a quit message arrives
// (false; the quit message is posted again so the outer loop still sees it).
bool pump_messages_until(const std::function<bool()>& done);

}  // namespace vorna::shell::win32
