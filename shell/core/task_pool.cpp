/*
 * Runs submitted closures on a fixed set of threads that share one queue and one flag, both
 * guarded by the same mutex. A worker sleeps until there is a task or the flag is set, and takes
 * tasks oldest first. Once set, the flag wins over queued work, so each worker ends after its
 * current task.
 */
#include "shell/core/task_pool.h"

#include <algorithm>
#include <utility>

namespace vorna::shell {

TaskPool::TaskPool(std::size_t thread_count) {
  thread_count = std::max<std::size_t>(thread_count, 1);
  threads_.reserve(thread_count);
  for (std::size_t i = 0; i < thread_count; ++i) {
    threads_.emplace_back([this] { work(); });
  }
}

TaskPool::~TaskPool() {
  shutdown();
}

bool TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void TaskPool::shutdown() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (auto& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  // The dropped tasks are destroyed here, outside the lock: their captures may post work.
}

void TaskPool::work() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
      if (closed_) return;
      // Taken out under the lock but run after its release, so a task may itself call submit().
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    task();
  }
}

std::size_t default_task_pool_size() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 2, 4);
}

}  // namespace vorna::shell
