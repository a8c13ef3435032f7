// The shell's App over a Backend: plug-ins, windows by label, the loop and its exit event.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/core/backend.h"
#include "shell/core/main_thread_poster.h"
#include "shell/core/task_pool.h"
#include "shell/shell.h"

namespace vorna::shell {

class AppImpl final : public App {
 public:
  AppImpl(std::unique_ptr<Backend> backend, std::vector<Plugin> plugins, SetupHook setup,
          AppContext context);
  ~AppImpl() override;

  // Runs the plug-ins' initialisation hooks in registration order.
  Result<void> initialize_plugins();

  const AppContext& context() const override { return context_; }
  // Before the loop runs: where the shell's support-log lines go.
  void set_report_line(ReportLine report) { report_line_ = std::move(report); }
  std::string internal_origin() const override { return backend_->internal_origin(); }
  Result<WindowBuilder> window_builder(const WindowConfigEntry& entry) override;
  Window* get_window(std::string_view label) override;
  std::vector<Window*> windows() override;
  void post(std::function<void()> task) override { backend_->post(std::move(task)); }
  void run_beside(std::function<std::function<void()>()> work) override;
  Result<void> start_window(Window& window, const StartUrl& start_url) override;
  void connect_ahead(std::string_view host) override;
  std::function<void(std::function<void()>)> late_poster() override {
    return [poster = poster_](std::function<void()> task) { poster->post(std::move(task)); };
  }
  std::string startup_notification_id() const override {
    return backend_->startup_notification_id();
  }
  void complete_startup(std::string_view startup_id) override {
    backend_->complete_startup(std::string(startup_id));
  }
  void exit(int exit_code) override;
  Result<int> run() override;

 protected:
  Result<Window*> build_window(const WindowBuilder& builder) override;

 private:
  class Context;
  void on_loop_started();
  // Every plug-in's exit event, then every after-exit hook; once per process.
  void run_exit_event(bool windows_usable);
  void drop_windows();
  // The description of a web view with the given handlers, its page->host requests
  // attributed to `label`.
  // The window's origin is shared with its handlers: a window started later learns it then.
  WebViewSpec make_view_spec(const WindowConfigEntry& config, std::string start_url,
                             std::shared_ptr<std::string> window_origin,
                             NavigationHandler navigation, NewWindowHandler new_window);
  Window* open_popup(const std::string& opener_label, const WindowConfigEntry& opener_config,
                     const std::shared_ptr<std::string>& window_origin,
                     const NavigationHandler& navigation, const NewWindowHandler& new_window,
                     const PopupFactory& create);
  std::string next_popup_label();
  WindowBase* register_window(std::unique_ptr<WindowBase> owned);
  void on_window_destroyed(Window& window);
  void release_closed_windows();
  void handle_page_request(const std::string& window_label, std::string command,
                           std::string args_json, std::string page_url,
                           std::function<void(Result<std::string>)> reply);
  void answer_internal_request(const std::string& window_origin, HttpRequest request,
                               std::function<void(HttpResponse)> respond);

  // Declared first so it is destroyed last: windows and the pool still talk to it.
  std::unique_ptr<Backend> backend_;
  std::shared_ptr<MainThreadPoster> poster_;
  std::vector<Plugin> plugins_;
  SetupHook setup_;
  AppContext context_;
  ReportLine report_line_;
  std::vector<std::string> document_start_scripts_;
  std::optional<int> end_process_code_;
  std::optional<int> early_exit_code_;  // exit() before the loop ran
  bool ran_ = false;
  bool loop_running_ = false;
  bool exit_requested_ = false;
  bool exit_event_ran_ = false;
  std::optional<Error> setup_error_;
  std::vector<std::unique_ptr<WindowBase>> windows_;  // live, in creation order
  std::vector<std::unique_ptr<WindowBase>> closed_;   // destroyed, deleted on the next turn
  // Windows built to start later, with the origin their handlers will be told.
  std::map<const Window*, std::shared_ptr<std::string>> unstarted_;
  // Windows that may no longer be asked anything (their display is gone).
  std::vector<std::unique_ptr<WindowBase>> abandoned_;
  // Pop-up label -> label of the configured window it closes with.
  std::map<std::string, std::string, std::less<>> popup_owners_;
  std::uint64_t popups_opened_ = 0;
  TaskPool pool_;
};

}  // namespace vorna::shell
