// The Win32 platform of the window shell: the thread's message loop, a hidden window that
// runs posted tasks, one that hears the end of the session, and Win32 windows with an engine from
// the factory.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "shell/core/backend.h"
#include "shell/win32/webview_engine.h"

namespace vorna::shell::win32 {

class Win32Backend final : public Backend {
 public:
  // Must be made on the thread that will run the loop (the main thread), in a process that
  // asked for its DPI awareness already (become_dpi_aware, monitors.h).
  static Result<std::unique_ptr<Win32Backend>> create(EngineFactory engine_factory);
  ~Win32Backend() override;
  Win32Backend(const Win32Backend&) = delete;
  Win32Backend& operator=(const Win32Backend&) = delete;

  std::string internal_origin() const override;
  std::string describe() const override;  // platform_description.cpp
  Result<std::unique_ptr<WindowBase>> create_window(WebViewSpec view_spec) override;
  int run_loop(std::function<void()> on_started) override;
  void quit(int exit_code) override;
  void post(std::function<void()> task) override;

 private:
  explicit Win32Backend(EngineFactory engine_factory);
  static LRESULT CALLBACK task_window_procedure(HWND window, UINT message, WPARAM wparam,
                                                LPARAM lparam);
  static LRESULT CALLBACK session_window_procedure(HWND window, UINT message, WPARAM wparam,
                                                   LPARAM lparam);
  void run_posted_tasks();
  void post_window_task(std::function<void()> task);
  void run_next_window_task();

  EngineFactory engine_factory_;
  bool com_initialised_ = false;
  HWND task_window_ = nullptr;
  // Hidden top-level window: message-only windows never hear that the session ends.
  HWND session_window_ = nullptr;
  std::mutex tasks_mutex_;
  std::deque<std::function<void()>> tasks_;
  // Tasks that make windows, run one at a time (main thread only).
  std::deque<std::function<void()>> window_tasks_;
  bool making_window_ = false;
};

}  // namespace vorna::shell::win32
