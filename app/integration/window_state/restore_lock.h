// The lock held while a window is being restored. Window events that the restore itself
// causes arrive on the same thread while it is held; probing a std::mutex from its owner is
// undefined, so the owner is remembered and answered first.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace vorna::integration {

class RestoreLock {
 public:
  void lock() {
    mutex_.lock();
    owner_.store(std::this_thread::get_id());
  }
  void unlock() {
    owner_.store(std::thread::id());
    mutex_.unlock();
  }
  // True when no restore runs right now. Never waits.
  bool probe() {
    if (owner_.load() == std::this_thread::get_id()) return false;
    if (!mutex_.try_lock()) return false;
    mutex_.unlock();
    return true;
  }

 private:
  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
};

}  // namespace vorna::integration
