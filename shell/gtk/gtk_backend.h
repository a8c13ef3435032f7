// The Linux platform of the shell: GTK 3 windows with a WebKitGTK 4.1 web view.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <webkit2/webkit2.h>

#include "shell/core/backend.h"
#include "shell/gtk/gobject_ref.h"

namespace vorna::shell::gtk {

// Built-in pages are served from a custom scheme: WebKitGTK does not let a program answer
// requests for "http" itself.
inline constexpr const char* INTERNAL_SCHEME = "vorna";
inline constexpr const char* INTERNAL_ORIGIN = "vorna://localhost";

class GtkBackend final : public Backend {
 public:
  // GTK must already be initialised (see open_gtk_backend).
  GtkBackend();
  ~GtkBackend() override;
  GtkBackend(const GtkBackend&) = delete;
  GtkBackend& operator=(const GtkBackend&) = delete;

  std::string internal_origin() const override { return INTERNAL_ORIGIN; }
  Result<std::unique_ptr<WindowBase>> create_window(WebViewSpec view_spec) override;
  int run_loop(std::function<void()> on_started) override;
  void quit(int exit_code) override;
  void post(std::function<void()> task) override;
  void prefetch_dns(const std::string& host) override;
  std::string startup_notification_id() const override;
  void complete_startup(const std::string& startup_id) override;
  std::string describe() const override;  // platform_description.cpp

  // The run is ending: no page is shown any more, and none of their processes may outlive the
  // program. Main thread.
  void end_web_processes();

 private:
  struct PostedTask;
  static gboolean run_posted(gpointer data);
  static void drop_posted(gpointer data);

  // One web context for all windows of the process: they share the per-user web data folder,
  // which two contexts may not use at once.
  Result<WebKitWebContext*> web_context(const WebViewSpec& view_spec);

  // Termination signals end the run on the main loop, as a quit does.
  static gboolean on_termination_signal(gpointer self);

  GObjectRef<WebKitWebContext> context_;
  std::vector<guint> signal_sources_;
  bool loop_running_ = false;
  std::optional<int> pending_quit_;
  int exit_code_ = 0;

  // Idle sources of posted tasks not yet run, removed if the backend goes first.
  std::mutex posted_mutex_;
  std::unordered_set<guint> posted_sources_;
};

// Asks GDK for its X11 backend and opens the display. Fails with a readable description when
// there is no display to open.
Result<std::unique_ptr<Backend>> open_gtk_backend();

}  // namespace vorna::shell::gtk
