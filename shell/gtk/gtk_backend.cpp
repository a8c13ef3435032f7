#include "shell/gtk/gtk_backend.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

#include "shell/gtk/downloads.h"
#include "shell/gtk/gtk_window.h"
#include "shell/gtk/internal_scheme.h"
#include "shell/gtk/web_process_end.h"
#include "shell/gtk/web_sandbox.h"
#include "shell/gtk_settings/webview_settings.h"

namespace vorna::shell::gtk {

struct GtkBackend::PostedTask {
  GtkBackend* backend;
  guint source = 0;
  std::function<void()> task;
};

namespace {

// Xlib calls its I/O error handler without any user data, so the one backend of the process is
// remembered here while it exists. Only the main thread talks to the display.
GtkBackend* display_owner = nullptr;

// The display is gone (the X server ended, the session was logged off): nothing may be asked
// of it any more, not even by the handler. The exit event writes the records as last known;
// then the process ends, as the session did. Xlib would end it anyway once this returns.
int on_display_lost(Display*) {
  static bool ending = false;
  if (!ending) {
    ending = true;
    if (display_owner != nullptr && display_owner->end_requests.exit_event_now) {
      display_owner->end_requests.exit_event_now(/*windows_usable=*/false);
    }
    // Ending a web process asks nothing of the display; a hung one left behind would be ended
    // by its own watchdog, with a crash report.
    if (display_owner != nullptr) display_owner->end_web_processes();
  }
  std::fflush(nullptr);
  ::_exit(0);
}

}  // namespace

GtkBackend::GtkBackend() {
  display_owner = this;
  // The handlers only wake the main loop (GLib writes to a pipe); the run ends there.
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    signal_sources_.push_back(g_unix_signal_add(signal_number, on_termination_signal, this));
  }
  if (GDK_IS_X11_DISPLAY(gdk_display_get_default())) XSetIOErrorHandler(on_display_lost);
}

gboolean GtkBackend::on_termination_signal(gpointer data) {
  auto* self = static_cast<GtkBackend*>(data);
  if (self->end_requests.quit) {
    self->end_requests.quit(0);
  } else {
    self->quit(0);
  }
  // Stays installed: a second signal while the exit event runs must not cut the save short.
  return G_SOURCE_CONTINUE;
}

GtkBackend::~GtkBackend() {
  if (display_owner == this) display_owner = nullptr;
  for (guint source : signal_sources_) g_source_remove(source);
  std::lock_guard lock(posted_mutex_);
  for (guint source : posted_sources_) g_source_remove(source);
  posted_sources_.clear();
}

Result<WebKitWebContext*> GtkBackend::web_context(const WebViewSpec& view_spec) {
  if (context_) return context_.get();
  auto created = create_web_context(view_spec.identifier, view_spec.config);
  if (!created.ok()) return created.error();
  context_ = GObjectRef<WebKitWebContext>::adopt(created.value());
  enable_web_sandbox(context_.get());
  register_internal_scheme(context_.get(), INTERNAL_SCHEME);
  save_downloads_of(context_.get());
  return context_.get();
}

void GtkBackend::prefetch_dns(const std::string& host) {
  if (context_) webkit_web_context_prefetch_dns(context_.get(), host.c_str());
}

Result<std::unique_ptr<WindowBase>> GtkBackend::create_window(WebViewSpec view_spec) {
  auto context = web_context(view_spec);
  if (!context.ok()) return context.error();
  // Docks and task switchers group windows by their class (WM_CLASS), and the desktop entry
  // names the identifier as its StartupWMClass.
  if (!view_spec.identifier.empty()) gdk_set_program_class(view_spec.identifier.c_str());
  auto window = GtkShellWindow::create(context.value(), std::move(view_spec));
  if (!window.ok()) return window.error();
  return std::unique_ptr<WindowBase>(std::move(window).value());
}

int GtkBackend::run_loop(std::function<void()> on_started) {
  if (pending_quit_) return *std::exchange(pending_quit_, std::nullopt);
  exit_code_ = 0;
  // Tasks posted before the loop (already queued) run first, in order, then the start.
  post(std::move(on_started));
  loop_running_ = true;
  gtk_main();
  loop_running_ = false;
  return exit_code_;
}

void GtkBackend::end_web_processes() {
  if (context_) gtk::end_web_processes(context_.get());
}

void GtkBackend::quit(int exit_code) {
  end_web_processes();
  if (!loop_running_) {
    pending_quit_ = exit_code;
    return;
  }
  exit_code_ = exit_code;
  gtk_main_quit();
}

gboolean GtkBackend::run_posted(gpointer data) {
  auto* posted = static_cast<PostedTask*>(data);
  {
    std::lock_guard lock(posted->backend->posted_mutex_);
    posted->backend->posted_sources_.erase(posted->source);
  }
  auto task = std::move(posted->task);
  if (task) task();
  return G_SOURCE_REMOVE;
}

void GtkBackend::drop_posted(gpointer data) {
  delete static_cast<PostedTask*>(data);
}

void GtkBackend::post(std::function<void()> task) {
  // An idle source on the default context: always queued (never run inside this call), in
  // order, and safe to add from any thread.
  auto* posted = new PostedTask{this, 0, std::move(task)};
  std::lock_guard lock(posted_mutex_);
  posted->source = g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, drop_posted);
  posted_sources_.insert(posted->source);
}

std::string GtkBackend::startup_notification_id() const {
  // GDK takes DESKTOP_STARTUP_ID out of the environment when it opens the display, so that
  // child processes do not inherit it; the display keeps it.
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return {};
  const char* id = gdk_x11_display_get_startup_notification_id(display);
  return id != nullptr ? id : "";
}

void GtkBackend::complete_startup(const std::string& startup_id) {
  if (startup_id.empty()) return;
  GdkDisplay* display = gdk_display_get_default();
  if (display != nullptr) gdk_notify_startup_complete_with_id(startup_id.c_str());
}

Result<std::unique_ptr<Backend>> open_gtk_backend() {
  // GTK 3 can neither place windows nor read their positions on Wayland, and positions are
  // part of the window state: Wayland sessions are served through XWayland.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == '\0') {
      return Error{"cannot open display: no X11 display (DISPLAY is not set)"};
    }
    return Error{std::string("cannot open display '") + display + "'"};
  }
  return std::unique_ptr<Backend>(new GtkBackend());
}

}  // namespace vorna::shell::gtk

namespace vorna::shell {

Result<std::unique_ptr<Backend>> default_backend() {
  return gtk::open_gtk_backend();
}

}  // namespace vorna::shell
