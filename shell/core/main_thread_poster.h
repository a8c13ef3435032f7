// Hands work back to the main thread from anywhere, also after the App is gone (then the work
// is dropped): replies of plug-in commands may be kept and completed late on any thread.
#pragma once

#include <functional>
#include <mutex>

#include "shell/core/backend.h"

namespace vorna::shell {

class MainThreadPoster {
 public:
  explicit MainThreadPoster(Backend& backend) : backend_(&backend) {}

  // False when the App has shut down and the task was dropped.
  bool post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    if (backend_ == nullptr) return false;
    backend_->post(std::move(task));
    return true;
  }

  void shut_down() {
    std::lock_guard lock(mutex_);
    backend_ = nullptr;
  }

 private:
  std::mutex mutex_;
  Backend* backend_;
};

}  // namespace vorna::shell
