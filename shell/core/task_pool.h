// A small fixed pool of worker threads for work that must stay off the main thread
// (answers of the internal origin).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vorna::shell {

class TaskPool {
 public:
  // At least one thread.
  explicit TaskPool(std::size_t thread_count);
  // Shuts down: see shutdown().
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues a task; tasks run in parallel on the pool's threads. Returns false (and drops the
  // task) once the pool is shutting down.
  bool submit(std::function<void()> task);

  // Lets the running tasks finish, drops the queued ones and joins every thread.
  // Safe to call more than once; must not be called from a pool thread.
  void shutdown();

  std::size_t thread_count() const { return threads_.size(); }

 private:
  void work();

  std::mutex mutex_;
  // A plain condition variable and a flag: stop tokens wait on std::atomic, which GCC 12's
  // library can leave asleep for ever where there is no futex (Windows), so a shutdown racing
  // a worker's wake-up would never return.
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

// The pool size the shell uses: a few threads, never more than the machine has cores (min 2).
std::size_t default_task_pool_size();

}  // namespace vorna::shell
