// An in-process platform for tests: windows with real state on simulated monitors, a loop
// driven by posted tasks, and a web view that a test drives through the real handlers.
// Everything runs on the thread that created the backend (the "main thread"), except post().
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "shell/core/backend.h"
#include "shell/shell.h"

namespace vorna::shell::headless {

inline constexpr std::string_view HEADLESS_INTERNAL_ORIGIN = "vorna://localhost";

class HeadlessBackend;

class HeadlessWindow final : public WindowBase {
 public:
  HeadlessWindow(HeadlessBackend& backend, WebViewSpec view_spec);
  ~HeadlessWindow() override;
  HeadlessWindow(const HeadlessWindow&) = delete;
  HeadlessWindow& operator=(const HeadlessWindow&) = delete;

  // ---- Window -----------------------------------------------------------------------------
  Result<void> begin(const std::string& start_url) override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> set_focus() override;
  // set_focus, remembering the id (see launch_ids()).
  Result<void> present_for_launch(std::string_view startup_id) override;
  Result<void> set_fullscreen(bool on) override;
  Result<void> set_decorations(bool on) override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_outer_position(PhysicalPosition position) override;
  // As the user's close button: CloseRequested, then Destroyed. Later calls fail.
  Result<void> close() override;

  Result<PhysicalSize> inner_size() const override;
  Result<PhysicalPosition> outer_position() const override;
  Result<bool> is_maximized() const override;
  Result<bool> is_minimized() const override;
  Result<bool> is_visible() const override;
  Result<bool> is_decorated() const override;
  Result<bool> is_fullscreen() const override;
  Result<double> scale_factor() const override;
  Result<std::string> title() const override;
  Result<std::vector<Monitor>> available_monitors() const override;
  // No frame; the entry's minimum size at that scale.
  Result<WindowFrame> frame_at_scale(double scale_factor) const override;
  Result<std::string> url() const override;

  // ---- Test side --------------------------------------------------------------------------
  // What the core handed the platform (configuration, start URL, origin, scripts, handlers).
  const WebViewSpec& view_spec() const { return view_spec_; }
  bool is_destroyed() const { return destroyed_; }
  bool is_focused() const;
  // The start-up ids that present_for_launch was given, in order.
  const std::vector<std::string>& launch_ids() const { return launch_ids_; }
  // Physical limits computed from the entry's logical min/max and the monitor's scale.
  std::optional<PhysicalSize> min_inner_size() const { return min_size_; }
  std::optional<PhysicalSize> max_inner_size() const { return max_size_; }

  // The window as the user first saw it: geometry and state at its first show, and how many
  // loads the web view had begun by then; and how often a hidden window was shown.
  struct Shown {
    PhysicalPosition position;
    PhysicalSize size;
    bool maximized = false;
    std::size_t loads = 0;
  };
  const std::optional<Shown>& first_shown() const { return first_shown_; }
  std::size_t show_count() const { return show_count_; }

  // Every URL the web view loaded, in order (the start URL first when it was allowed).
  const std::vector<std::string>& loaded_urls() const { return loaded_; }
  // Top-level navigations the navigation handler refused.
  const std::vector<std::string>& refused_urls() const { return refused_; }

  // A top-level navigation of the page: asks the navigation handler (none: allow) and loads
  // the URL when allowed.
  NavigationDecision navigate(const std::string& url);
  // window.open from the page: asks the new-window handler (none: allow). No window is
  // created either way.
  NewWindowResponse request_new_window(const std::string& url, WindowFeatures features = {});
  // window.open from the page as the real platforms answer it: when the new-window handler
  // allows it, the pop-up window the shell makes for it, which then navigates to url through
  // its own handlers; otherwise nothing.
  Window* open_popup(const std::string& url, WindowFeatures features = {});
  // A page->host request from the document now shown, through the core's admission and
  // handlers; pumps the loop until the reply arrives.
  Result<std::string> invoke(const std::string& command, const std::string& args_json = "{}");
  // A request of the web view to the internal origin; pumps the loop until it is answered.
  HttpResponse fetch(const std::string& url, std::string method = "GET");
  // Replies and responses that arrived on a thread other than the main thread (should be 0).
  std::size_t off_main_thread_deliveries() const { return off_main_deliveries_; }

  // The user dragging or resizing the window (emit Moved / Resized like a real platform).
  void user_move(PhysicalPosition position);
  void user_resize(PhysicalSize size);

 private:
  friend class HeadlessBackend;
  Result<void> alive() const;
  const Monitor* current_monitor() const;
  PhysicalSize clamp(PhysicalSize size) const;
  void move_to(PhysicalPosition position);
  void resize_to(PhysicalSize size);
  void load(const std::string& url);
  void note_delivery_thread();
  void become_visible();

  HeadlessBackend* backend_;
  WebViewSpec view_spec_;
  std::string title_;
  PhysicalPosition position_;
  PhysicalSize size_;
  std::optional<PhysicalSize> min_size_, max_size_;
  // Geometry to return to after leaving maximised or full-screen state.
  PhysicalPosition restore_position_;
  PhysicalSize restore_size_;
  bool maximized_ = false;
  bool minimized_ = false;
  bool visible_ = true;
  bool decorated_ = true;
  bool fullscreen_ = false;
  bool destroyed_ = false;
  std::string current_url_ = "about:blank";
  std::vector<std::string> loaded_;
  std::vector<std::string> refused_;
  std::vector<std::string> launch_ids_;
  std::size_t off_main_deliveries_ = 0;
  std::optional<Shown> first_shown_;
  std::size_t show_count_ = 0;
};

class HeadlessBackend final : public Backend {
 public:
  // One 1920x1080 monitor at (0, 0) with scale 1.
  HeadlessBackend();
  ~HeadlessBackend() override;

  // ---- Backend ----------------------------------------------------------------------------
  std::string internal_origin() const override { return std::string(HEADLESS_INTERNAL_ORIGIN); }
  Result<std::unique_ptr<WindowBase>> create_window(WebViewSpec view_spec) override;
  int run_loop(std::function<void()> on_started) override;
  // The first quit of a loop run decides its status.
  void quit(int exit_code) override;
  void post(std::function<void()> task) override;
  void prefetch_dns(const std::string& host) override { prefetched_.push_back(host); }

  // ---- Test side --------------------------------------------------------------------------
  // The first monitor is the primary one. May change at any time (e.g. unplug one).
  void set_monitors(std::vector<Monitor> monitors);
  const std::vector<Monitor>& monitors() const { return monitors_; }

  // While set, create_window fails with this error text.
  void fail_window_creation(std::optional<std::string> error) {
    creation_error_ = std::move(error);
  }

  // Runs once, inside the next pop-up's creation (as a platform's loop may while it waits for
  // the engine).
  void during_next_popup_creation(std::function<void()> hook) { popup_hook_ = std::move(hook); }

  // Live (not yet deleted) windows, in creation order; first match for a label.
  std::vector<HeadlessWindow*> windows() const { return windows_; }
  HeadlessWindow* find_window(std::string_view label) const;
  std::size_t created_window_count() const { return created_; }
  // The hosts the engine was asked to resolve ahead, in order.
  const std::vector<std::string>& prefetched_hosts() const { return prefetched_; }

  // When set, run_loop ends with this status as soon as it has nothing left to do instead of
  // waiting for more tasks: keeps a test that forgets to quit from hanging.
  void set_idle_exit(std::optional<int> exit_code) { idle_exit_ = exit_code; }
  // The start-up notification id this "process" was launched with.
  void set_startup_notification_id(std::string id) { startup_id_ = std::move(id); }
  std::string startup_notification_id() const override { return startup_id_; }
  // The launches told that their start is over, in order; kept beyond the backend's life.
  void complete_startup(const std::string& startup_id) override {
    completed_startups_->push_back(startup_id);
  }
  std::shared_ptr<const std::vector<std::string>> completed_startups() const {
    return completed_startups_;
  }

  // Runs the tasks queued so far; returns how many ran. Main thread.
  std::size_t run_pending();
  // Runs tasks (waiting for tasks posted from other threads) until done() holds. Main thread.
  void pump_until(const std::function<bool()>& done);

  bool in_loop() const { return loop_depth_ > 0; }
  std::thread::id main_thread() const { return main_thread_; }
  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

 private:
  friend class HeadlessWindow;
  void forget(HeadlessWindow* window);
  std::optional<std::function<void()>> take_task(bool wait);

  std::thread::id main_thread_;
  std::vector<Monitor> monitors_;
  std::function<void()> popup_hook_;
  std::optional<std::string> creation_error_;
  std::vector<HeadlessWindow*> windows_;
  std::size_t created_ = 0;
  std::vector<std::string> prefetched_;
  std::optional<int> idle_exit_;
  std::string startup_id_;
  std::shared_ptr<std::vector<std::string>> completed_startups_ =
      std::make_shared<std::vector<std::string>>();
  int loop_depth_ = 0;
  std::optional<int> quit_status_;
  HeadlessWindow* focused_ = nullptr;

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace vorna::shell::headless
