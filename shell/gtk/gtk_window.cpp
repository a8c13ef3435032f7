#include "shell/gtk/gtk_window.h"

#include <gdk/gdkx.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "shell/gtk/browser_chrome.h"
#include "shell/gtk/busy_page.h"
#include "shell/gtk/download_close_question.h"
#include "shell/gtk/frame_extents.h"
#include "shell/gtk/icon_pixbuf.h"
#include "shell/gtk/monitors.h"
#include "shell/gtk/navigation_api.h"
#include "shell/gtk/navigation_policy.h"
#include "shell/gtk/page_bridge.h"
#include "shell/gtk/popup_window.h"
#include "shell/gtk/startup_id.h"
#include "shell/gtk/web_process_end.h"
#include "shell/gtk/web_process_recovery.h"
#include "shell/gtk_settings/webview_settings.h"

namespace vorna::shell::gtk {
namespace {

// How long a burst of configure events may last before its outcome is reported.
constexpr guint GEOMETRY_SETTLE_MS = 60;

int logical(double value) {
  return static_cast<int>(std::lround(value));
}

// A host name or bracketed IPv6 address, nothing that could leave the attribute it goes into.
bool plain_host(std::string_view host) {
  if (host.empty()) return false;
  for (const char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':' || c == '[' || c == ']';
    if (!ok) return false;
  }
  return true;
}

void add_top_frame_script(WebKitUserContentManager* manager, const std::string& source) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

void set_size_limits(GtkWindow* window, const WindowConfigEntry& config) {
  GdkGeometry geometry{};
  int hints = 0;
  if (config.min_width || config.min_height) {
    geometry.min_width = config.min_width ? logical(*config.min_width) : 1;
    geometry.min_height = config.min_height ? logical(*config.min_height) : 1;
    hints |= GDK_HINT_MIN_SIZE;
  }
  if (config.max_width || config.max_height) {
    geometry.max_width = config.max_width ? logical(*config.max_width) : G_MAXSHORT;
    geometry.max_height = config.max_height ? logical(*config.max_height) : G_MAXSHORT;
    hints |= GDK_HINT_MAX_SIZE;
  }
  if (hints != 0) {
    gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
  }
}

// Window-manager functions as the motif hints express them: maximise, minimise and close can
// only be withdrawn through these on X11.
GdkWMFunction wm_functions(const WindowConfigEntry& config) {
  if (config.resizable && config.maximizable && config.minimizable && config.closable) {
    return GDK_FUNC_ALL;
  }
  int functions = GDK_FUNC_MOVE;
  if (config.resizable) functions |= GDK_FUNC_RESIZE;
  if (config.maximizable && config.resizable) functions |= GDK_FUNC_MAXIMIZE;
  if (config.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (config.closable) functions |= GDK_FUNC_CLOSE;
  return static_cast<GdkWMFunction>(functions);
}

GdkRGBA to_gdk(const Rgba& color, double alpha) {
  return GdkRGBA{color.r / 255.0, color.g / 255.0, color.b / 255.0, alpha};
}

}  // namespace

GtkShellWindow::GtkShellWindow(const std::string& label) : WindowBase(label) {}

Result<std::unique_ptr<GtkShellWindow>> GtkShellWindow::create(WebKitWebContext* context,
                                                               WebViewSpec view_spec,
                                                               WebKitWebView* opener) {
  std::unique_ptr<GtkShellWindow> self(new GtkShellWindow(view_spec.config.label));
  const WindowConfigEntry& config = view_spec.config;

  auto hooks = std::make_shared<ViewHooks>();
  hooks->label = config.label;
  hooks->navigation = std::move(view_spec.navigation);
  hooks->new_window = std::move(view_spec.new_window);
  hooks->internal_request = std::move(view_spec.internal_request);
  hooks->page_request = std::move(view_spec.page_request);
  hooks->open_popup = [context, open_popup = std::move(view_spec.open_popup)](
                          WebKitWebView* opener_view) -> WebKitWebView* {
    if (!open_popup) return nullptr;
    WebKitWebView* created = nullptr;
    open_popup([&](WebViewSpec popup_spec) -> Result<std::unique_ptr<WindowBase>> {
      auto popup = create(context, std::move(popup_spec), opener_view);
      if (!popup.ok()) return popup.error();
      created = popup.value()->view_.get();
      return std::unique_ptr<WindowBase>(std::move(popup).value());
    });
    return created;
  };
  self->hooks_ = hooks;

  // Scripts: the bridge first, so that every later script can reach the host through it.
  auto manager = GObjectRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string secret = new_bridge_secret();
  if (!connect_page_bridge(manager.get(), hooks, secret)) {
    return Error{"cannot register the page->host message handler"};
  }
  add_top_frame_script(manager.get(), page_bridge_script(secret));
  for (const auto& script : view_spec.document_start_scripts)
    add_top_frame_script(manager.get(), script);

  auto policies = GObjectRef<WebKitWebsitePolicies>::adopt(create_website_policies());
  // A pop-up's view is related to its opener's: the engine puts the page that window.open
  // returns into it. It still has a content manager of its own, so its page->host messages
  // carry its own secret and reach its own handlers.
  auto* view = WEBKIT_WEB_VIEW(
      opener != nullptr
          ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener, "user-content-manager",
                         manager.get(), "website-policies", policies.get(), nullptr)
          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                         manager.get(), "website-policies", policies.get(), nullptr));
  self->view_ = GObjectRef<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(view)));
  hooks->view = view;
  attach_view_hooks(view, hooks);
  if (auto applied = apply_webview_settings(view, config); !applied.ok()) return applied.error();
  enable_navigation_api(view);
  if (config.user_agent) {
    webkit_settings_set_user_agent(webkit_web_view_get_settings(view), config.user_agent->c_str());
  }
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (config.background_color) {
    // An alpha of 0 stays transparent; any other is made opaque, as on Windows.
    GdkRGBA color = to_gdk(*config.background_color, config.background_color->a == 0 ? 0.0 : 1.0);
    webkit_web_view_set_background_color(view, &color);
  }
  if (!config.drag_drop) gtk_drag_dest_unset(GTK_WIDGET(view));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  self->window_ = GObjectRef<GtkWidget>::retain(window);
  gtk_container_add(GTK_CONTAINER(window), create_browser_chrome(window, view, opener == nullptr));
  self->apply_config(config);
  if (view_spec.config.transparent) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) {
      gtk_widget_set_visual(window, visual);
      gtk_widget_set_app_paintable(window, TRUE);
    }
  }
  if (view_spec.icon) {
    if (auto pixbuf = pixbuf_from_icon(*view_spec.icon))
      gtk_window_set_icon(GTK_WINDOW(window), pixbuf.get());
  }

  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), self.get());
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), self.get());
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), self.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(on_window_state), self.get());
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), self.get());

  // The handlers are in place before the first load, so the start URL passes them too.
  connect_navigation_policy(view);
  recover_from_web_process_death(view, view_spec.report_line);
  ask_about_busy_page(view, view_spec.report_line);
  track_web_view(view, opener == nullptr);
  gtk_widget_show(GTK_WIDGET(view));
  if (opener != nullptr) {
    attach_popup_behaviour(GTK_WINDOW(window), view, gtk_widget_get_toplevel(GTK_WIDGET(opener)));
    return self;
  }
  if (view_spec.start_later) {
    self->show_on_begin_ = config.visible;
    self->waiting_for_begin_ = true;
    return self;
  }
  if (config.visible) gtk_widget_show(window);
  webkit_web_view_load_uri(view, view_spec.start_url.c_str());
  return self;
}

Result<void> GtkShellWindow::begin(const std::string& start_url) {
  if (auto ok = alive(); !ok) return ok.error();
  if (show_on_begin_) gtk_widget_show(window_.get());
  show_on_begin_ = false;
  waiting_for_begin_ = false;
  webkit_web_view_load_uri(view_.get(), start_url.c_str());
  return success();
}

void GtkShellWindow::connect_ahead(const std::string& host) {
  if (!waiting_for_begin_ || connected_ahead_ || !view_ || !plain_host(host)) return;
  connected_ahead_ = true;
  // webkit_web_context_prefetch_dns resolves nothing in the WebKitGTK we ship on, and a view
  // starts its page process only at its first load. An empty document asking to preconnect
  // does both while the window waits: the engine's network process resolves the name and
  // opens the TLS connection that the start page then uses. Loaded as HTML, it neither passes
  // the response policy nor leaves an entry in the view's history.
  const std::string document =
      "<!doctype html><meta charset=\"utf-8\"><link rel=\"preconnect\" href=\"https://" + host +
      "/\">";
  webkit_web_view_load_html(view_.get(), document.c_str(), "about:blank");
}

void GtkShellWindow::apply_config(const WindowConfigEntry& config) {
  GtkWindow* window = GTK_WINDOW(window_.get());
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, logical(config.width), logical(config.height));
  if (!config.resizable) {
    // A fixed-size GTK window takes its child's requested size, not its default size.
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), logical(config.width),
                                logical(config.height));
  }
  gtk_window_set_resizable(window, config.resizable);
  set_size_limits(window, config);
  if (config.min_width) min_width_ = logical(*config.min_width);
  if (config.min_height) min_height_ = logical(*config.min_height);
  if (config.x && config.y) {
    gtk_window_move(window, logical(*config.x), logical(*config.y));
  } else if (config.center) {
    gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  }
  gtk_window_set_decorated(window, config.decorated);
  gtk_window_set_deletable(window, config.closable);
  functions_ = wm_functions(config);
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_keep_below(window, config.always_on_bottom && !config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focused && config.focusable);
  if (config.visible_on_all_workspaces) gtk_window_stick(window);
  if (config.maximized) gtk_window_maximize(window);
  if (config.fullscreen) gtk_window_fullscreen(window);
  if (config.theme) {
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 *config.theme == Theme::Dark ? TRUE : FALSE, nullptr);
  }
}

GtkShellWindow::~GtkShellWindow() {
  if (geometry_source_ != 0) g_source_remove(geometry_source_);
  if (hooks_) hooks_->view = nullptr;
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_.get(), this);
    if (!destroyed_) gtk_widget_destroy(window_.get());
  }
}

Result<void> GtkShellWindow::alive() const {
  if (destroyed_) return Error{"the window '" + label() + "' has been closed"};
  return success();
}

int GtkShellWindow::scale() const {
  int factor = gtk_widget_get_scale_factor(window_.get());
  return factor < 1 ? 1 : factor;
}

// ---- Events -------------------------------------------------------------------------------

gboolean GtkShellWindow::on_delete(GtkWidget* widget, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // Ending the program while a download runs asks first; the answer closes it again.
  if (self->view_ && ask_before_ending_downloads(widget, self->view_.get())) return TRUE;
  self->emit(WindowEvent{WindowEventKind::CloseRequested, {}, {}});
  return FALSE;  // let it close
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (self->destroyed_) return;
  self->destroyed_ = true;
  if (self->geometry_source_ != 0) {
    g_source_remove(self->geometry_source_);
    self->geometry_source_ = 0;
  }
  if (self->hooks_) self->hooks_->view = nullptr;
  // Before the window takes its view down: the page is still there to be ended.
  if (self->view_) on_web_view_leaving(self->view_.get());
  self->emit(WindowEvent{WindowEventKind::Destroyed, {}, {}});
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // A window manager sends the new geometry of a maximise and the new state in whichever
  // order it likes, sometimes through intermediate places. Reported once the burst is over,
  // the geometry is seen together with the state it belongs to, so a maximised size or place
  // is never taken for the normal one.
  if (self->geometry_source_ == 0) {
    self->geometry_source_ =
        g_timeout_add_full(G_PRIORITY_LOW, GEOMETRY_SETTLE_MS, report_geometry, self, nullptr);
  }
  return FALSE;
}

gboolean GtkShellWindow::report_geometry(gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->geometry_source_ = 0;
  auto position = self->outer_position();
  auto size = self->inner_size();
  if (position.ok() && self->last_position_ != position.value()) {
    self->last_position_ = position.value();
    self->emit(WindowEvent{WindowEventKind::Moved, position.value(), {}});
  }
  if (size.ok() && self->last_size_ != size.value()) {
    self->last_size_ = size.value();
    self->emit(WindowEvent{WindowEventKind::Resized, {}, size.value()});
  }
  return G_SOURCE_REMOVE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
  static_cast<GtkShellWindow*>(data)->state_ = event->new_window_state;
  return FALSE;
}

void GtkShellWindow::on_realize(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (self->functions_ != GDK_FUNC_ALL) {
    gdk_window_set_functions(gtk_widget_get_window(widget), self->functions_);
  }
}

// ---- Operations ---------------------------------------------------------------------------

Result<void> GtkShellWindow::show() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_show(window_.get());
  return success();
}

Result<void> GtkShellWindow::hide() {
  if (auto ok = alive(); !ok) return ok;
  gtk_widget_hide(window_.get());
  return success();
}

Result<void> GtkShellWindow::unminimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_deiconify(GTK_WINDOW(window_.get()));
  return success();
}

Result<void> GtkShellWindow::minimize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_iconify(GTK_WINDOW(window_.get()));
  return success();
}

// GTK hands a move or resize of a shown window to the window manager only at its next layout,
// but a state change at once: without this, a restore's "move, size, then maximise" reaches
// the window manager as "maximise, then move and size", and the window un-maximises to
// whatever size it had before.
void GtkShellWindow::send_pending_geometry() {
  if (gtk_widget_get_mapped(window_.get()))
    gtk_container_check_resize(GTK_CONTAINER(window_.get()));
}

Result<void> GtkShellWindow::maximize() {
  if (auto ok = alive(); !ok) return ok;
  send_pending_geometry();
  gtk_window_maximize(GTK_WINDOW(window_.get()));
  return success();
}

Result<void> GtkShellWindow::unmaximize() {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_unmaximize(GTK_WINDOW(window_.get()));
  return success();
}

Result<void> GtkShellWindow::set_focus() {
  if (auto ok = alive(); !ok) return ok;
  GtkWindow* window = GTK_WINDOW(window_.get());
  GdkWindow* native = gtk_widget_get_window(window_.get());
  // A timestamp from the X server itself: focus-stealing prevention refuses requests made
  // with no time, and the program may be woken by another process rather than by input.
  if (native != nullptr && GDK_IS_X11_WINDOW(native)) {
    gtk_window_present_with_time(window, gdk_x11_get_server_time(native));
  } else {
    gtk_window_present(window);
  }
  return success();
}

Result<void> GtkShellWindow::present_for_launch(std::string_view startup_id) {
  if (startup_id.empty()) return set_focus();
  if (auto ok = alive(); !ok) return ok;
  GtkWindow* window = GTK_WINDOW(window_.get());
  const std::string id(startup_id);
  // Marks the window with the launch (_NET_STARTUP_ID and the launch's user time) and, as
  // the window is mapped (or once it is), tells the launcher that the start is complete.
  gtk_window_set_startup_id(window, id.c_str());
  // The launch's own time lets the window manager weigh it against what the user did since;
  // the server's time now would claim an input that never happened.
  const std::uint32_t time = startup_id_time(id);
  if (time == 0) return set_focus();
  gtk_window_present_with_time(window, time);
  return success();
}

Result<void> GtkShellWindow::set_fullscreen(bool on) {
  if (auto ok = alive(); !ok) return ok;
  if (on) {
    send_pending_geometry();
    gtk_window_fullscreen(GTK_WINDOW(window_.get()));
  } else {
    gtk_window_unfullscreen(GTK_WINDOW(window_.get()));
  }
  return success();
}

Result<void> GtkShellWindow::set_decorations(bool on) {
  if (auto ok = alive(); !ok) return ok;
  gtk_window_set_decorated(GTK_WINDOW(window_.get()), on);
  return success();
}

Result<void> GtkShellWindow::set_inner_size(PhysicalSize size) {
  if (auto ok = alive(); !ok) return ok;
  int factor = scale();
  int width = static_cast<int>(size.width) / factor;
  int height = static_cast<int>(size.height) / factor;
  if (width < 1 || height < 1) return Error{"a window size must be at least 1 x 1"};
  GtkWindow* window = GTK_WINDOW(window_.get());
  if (!gtk_window_get_resizable(window)) {
    gtk_widget_set_size_request(GTK_WIDGET(view_.get()), width, height);
  }
  gtk_window_resize(window, width, height);
  return success();
}

Result<void> GtkShellWindow::set_outer_position(PhysicalPosition position) {
  if (auto ok = alive(); !ok) return ok;
  int factor = scale();
  gtk_window_move(GTK_WINDOW(window_.get()), position.x / factor, position.y / factor);
  return success();
}

Result<void> GtkShellWindow::close() {
  if (auto ok = alive(); !ok) return ok;
  // As the user's close button: delete-event first, then the window goes.
  gtk_window_close(GTK_WINDOW(window_.get()));
  return success();
}

Result<PhysicalSize> GtkShellWindow::inner_size() const {
  if (auto ok = alive(); !ok) return ok.error();
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_.get()), &width, &height);
  int factor = scale();
  return PhysicalSize{static_cast<std::uint32_t>(width * factor),
                      static_cast<std::uint32_t>(height * factor)};
}

Result<PhysicalPosition> GtkShellWindow::outer_position() const {
  if (auto ok = alive(); !ok) return ok.error();
  int x = 0;
  int y = 0;
  gtk_window_get_position(GTK_WINDOW(window_.get()), &x, &y);
  int factor = scale();
  return PhysicalPosition{x * factor, y * factor};
}

Result<bool> GtkShellWindow::is_maximized() const {
  if (auto ok = alive(); !ok) return ok.error();
  return gtk_window_is_maximized(GTK_WINDOW(window_.get())) != FALSE;
}

Result<bool> GtkShellWindow::is_minimized() const {
  if (auto ok = alive(); !ok) return ok.error();
  return (state_ & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

Result<bool> GtkShellWindow::is_visible() const {
  if (auto ok = alive(); !ok) return ok.error();
  return gtk_widget_get_visible(window_.get()) != FALSE;
}

Result<bool> GtkShellWindow::is_decorated() const {
  if (auto ok = alive(); !ok) return ok.error();
  return gtk_window_get_decorated(GTK_WINDOW(window_.get())) != FALSE;
}

Result<bool> GtkShellWindow::is_fullscreen() const {
  if (auto ok = alive(); !ok) return ok.error();
  return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Result<double> GtkShellWindow::scale_factor() const {
  if (auto ok = alive(); !ok) return ok.error();
  return static_cast<double>(scale());
}

Result<std::string> GtkShellWindow::title() const {
  if (auto ok = alive(); !ok) return ok.error();
  const char* text = gtk_window_get_title(GTK_WINDOW(window_.get()));
  return std::string(text != nullptr ? text : "");
}

Result<std::vector<Monitor>> GtkShellWindow::available_monitors() const {
  if (auto ok = alive(); !ok) return ok.error();
  return display_monitors(gtk_widget_get_display(window_.get()));
}

Result<WindowFrame> GtkShellWindow::frame_at_scale(double scale_factor) const {
  if (auto ok = alive(); !ok) return ok.error();
  // The window manager draws the frame in device pixels, whatever GDK's scale.
  if (!frame_) frame_ = window_frame_extents(window_.get());
  const auto physical = [scale_factor](int logical_length) {
    return static_cast<std::uint32_t>(std::lround(logical_length * scale_factor));
  };
  return WindowFrame{frame_.value_or(PhysicalSize{}),
                     {physical(min_width_), physical(min_height_)}};
}

Result<std::string> GtkShellWindow::url() const {
  if (auto ok = alive(); !ok) return ok.error();
  const char* uri = webkit_web_view_get_uri(view_.get());
  return std::string(uri != nullptr ? uri : "");
}

}  // namespace vorna::shell::gtk
