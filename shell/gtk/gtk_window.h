// One GTK window with its WebKit web view, made from a window configuration entry.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/core/backend.h"
#include "shell/gtk/gobject_ref.h"
#include "shell/gtk/view_hooks.h"

namespace vorna::shell::gtk {

class GtkShellWindow final : public WindowBase {
 public:
  // Creates the window and its web view, installs the hooks and scripts, shows the window as
  // configured and starts loading view_spec.start_url. With an opener, the window is a pop-up
  // of that view instead: its view is related to the opener's (the engine loads it) and the
  // window shows when its page is ready (see popup_window.h).
  static Result<std::unique_ptr<GtkShellWindow>> create(WebKitWebContext* context,
                                                        WebViewSpec view_spec,
                                                        WebKitWebView* opener = nullptr);
  ~GtkShellWindow() override;
  GtkShellWindow(const GtkShellWindow&) = delete;
  GtkShellWindow& operator=(const GtkShellWindow&) = delete;

  Result<void> begin(const std::string& start_url) override;
  void connect_ahead(const std::string& host) override;
  Result<void> show() override;
  Result<void> hide() override;
  Result<void> unminimize() override;
  Result<void> minimize() override;
  Result<void> maximize() override;
  Result<void> unmaximize() override;
  Result<void> set_focus() override;
  Result<void> present_for_launch(std::string_view startup_id) override;
  Result<void> set_fullscreen(bool on) override;
  Result<void> set_decorations(bool on) override;
  Result<void> set_inner_size(PhysicalSize size) override;
  Result<void> set_outer_position(PhysicalPosition position) override;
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
  Result<WindowFrame> frame_at_scale(double scale_factor) const override;
  Result<std::string> url() const override;

 private:
  explicit GtkShellWindow(const std::string& label);

  Result<void> alive() const;
  int scale() const;
  void apply_config(const WindowConfigEntry& config);
  void send_pending_geometry();

  static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void on_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_configure(GtkWidget* widget, GdkEventConfigure* event, gpointer self);
  static gboolean report_geometry(gpointer self);
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
  static void on_realize(GtkWidget* widget, gpointer self);

  GObjectRef<GtkWidget> window_;
  GObjectRef<WebKitWebView> view_;
  std::shared_ptr<ViewHooks> hooks_;
  bool destroyed_ = false;
  bool show_on_begin_ = false;  // a window made to start later, configured visible
  bool waiting_for_begin_ = false;
  bool connected_ahead_ = false;
  GdkWindowState state_ = static_cast<GdkWindowState>(0);
  std::optional<PhysicalPosition> last_position_;
  std::optional<PhysicalSize> last_size_;
  guint geometry_source_ = 0;  // a pending report of the settled geometry
  // The configured minimum inner size in logical pixels, and the window manager's frame.
  int min_width_ = 0;
  int min_height_ = 0;
  mutable std::optional<PhysicalSize> frame_;
  // Window-manager functions to announce once the native window exists.
  GdkWMFunction functions_ = GDK_FUNC_ALL;
};

}  // namespace vorna::shell::gtk
