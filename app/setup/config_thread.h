// Runs work on a thread of a given stack size: the configuration bundle is built on one with
// 8 MiB, far more than the main thread's default.
#pragma once

#include <cstddef>
#include <functional>

#include "base/result.h"

namespace vorna::setup {

inline constexpr std::size_t CONFIG_THREAD_STACK_SIZE = 8388608;  // 8 MiB

// Runs body on a new thread with this stack size and waits for it to finish. Fails, without
// running body, when the thread cannot be created; the error is the system's description.
Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> body);

using ThreadRunner = std::function<Result<void>(std::size_t, std::function<void()>)>;

}  // namespace vorna::setup
