/*
 * Runs a main loop over one mutex-guarded task queue and keeps a non-owning list of the windows
 * made for it. Tasks are taken out one at a time and run with the lock released, so a task may
 * itself post more. The queue can be drained until a quit status is set, for a bounded batch, or
 * until a condition holds. A window joins the list when created and leaves it through forget when
 * it is closed or destroyed.
 */
#include <algorithm>
#include <utility>

#include "shell/headless/headless.h"

namespace vorna::shell::headless {

HeadlessBackend::HeadlessBackend()
    : main_thread_(std::this_thread::get_id()),
      monitors_{Monitor{"HEADLESS-1", {0, 0}, {1920, 1080}, 1.0}} {}

HeadlessBackend::~HeadlessBackend() {
  // Windows still alive (a test that owns them directly) must not call back into us.
  for (auto* window : windows_) window->backend_ = nullptr;
}

Result<std::unique_ptr<WindowBase>> HeadlessBackend::create_window(WebViewSpec view_spec) {
  if (creation_error_) return make_error(*creation_error_);
  auto window = std::make_unique<HeadlessWindow>(*this, std::move(view_spec));
  windows_.push_back(window.get());
  ++created_;
  // The handlers are in force for the very first load, as on a real engine.
  if (!window->view_spec().start_later) window->navigate(window->view_spec().start_url);
  return std::unique_ptr<WindowBase>(std::move(window));
}

int HeadlessBackend::run_loop(std::function<void()> on_started) {
  ++loop_depth_;
  quit_status_.reset();
  if (on_started) on_started();
  while (!quit_status_) {
    // Blocks only while no idle exit is set; otherwise an empty queue ends the loop with the idle
    // status.
    auto task = take_task(!idle_exit_.has_value());
    if (!task) {
      quit_status_ = *idle_exit_;
      break;
    }
    (*task)();
  }
  --loop_depth_;
  const int status = *quit_status_;
  quit_status_.reset();
  return status;
}

void HeadlessBackend::quit(int exit_code) {
  // The first status wins, and a quit outside a running loop is dropped.
  if (loop_depth_ > 0 && !quit_status_) quit_status_ = exit_code;
}

void HeadlessBackend::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void HeadlessBackend::set_monitors(std::vector<Monitor> monitors) {
  monitors_ = std::move(monitors);
}

HeadlessWindow* HeadlessBackend::find_window(std::string_view label) const {
  for (auto* window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

std::size_t HeadlessBackend::run_pending() {
  std::size_t count;
  {
    std::lock_guard lock(mutex_);
    // The count bounds the batch: if two tasks are queued and one posts a third, that one stays
    // for a later call.
    count = tasks_.size();
  }
  std::size_t ran = 0;
  for (; ran < count; ++ran) {
    auto task = take_task(false);
    if (!task) break;
    (*task)();
  }
  return ran;
}

void HeadlessBackend::pump_until(const std::function<bool()>& done) {
  while (!done()) {
    // The wait ends only when a task is posted, so a condition that changes without one goes
    // unnoticed.
    auto task = take_task(true);
    if (task) (*task)();
  }
}

void HeadlessBackend::forget(HeadlessWindow* window) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  if (focused_ == window) focused_ = nullptr;
}

std::optional<std::function<void()>> HeadlessBackend::take_task(bool wait) {
  std::unique_lock lock(mutex_);
  if (wait) wake_.wait(lock, [this] { return !tasks_.empty(); });
  if (tasks_.empty()) return std::nullopt;
  auto task = std::move(tasks_.front());
  tasks_.pop_front();
  return task;
}

}  // namespace vorna::shell::headless
