#include "shell/gtk/popup_window.h"

#include <algorithm>

namespace vorna::shell::gtk {
namespace {

constexpr int DEFAULT_WIDTH = 800;
constexpr int DEFAULT_HEIGHT = 600;
// Browsers keep a scripted window at least this large, so that it can always be seen.
constexpr int MINIMUM_EDGE = 100;
constexpr const char* STATE_KEY = "vorna-popup-area";

// The work area of the opener's monitor, in GTK's logical pixels, known when the pop-up is
// made (the opener may be gone by the time the page is ready).
struct PopupArea {
  GdkRectangle work_area{0, 0, 0, 0};
};

GtkWindow* window_of(WebKitWebView* view) {
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
  return top != nullptr && gtk_widget_is_toplevel(top) && GTK_IS_WINDOW(top) ? GTK_WINDOW(top)
                                                                             : nullptr;
}

GdkRectangle monitor_work_area(GtkWidget* opener) {
  GdkRectangle area{0, 0, 0, 0};
  GdkDisplay* display =
      opener != nullptr ? gtk_widget_get_display(opener) : gdk_display_get_default();
  GdkMonitor* monitor = nullptr;
  GdkWindow* native = opener != nullptr ? gtk_widget_get_window(opener) : nullptr;
  if (native != nullptr) monitor = gdk_display_get_monitor_at_window(display, native);
  if (monitor == nullptr) monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0)
    monitor = gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &area);
  return area;
}

int clamp_edge(int asked, int fallback, int available) {
  int edge = asked > 0 ? asked : fallback;
  if (available > 0) edge = std::min(edge, available);
  return std::max(edge, std::min(MINIMUM_EDGE, std::max(available, 1)));
}

int clamp_offset(int asked, int start, int available, int edge) {
  return std::clamp(asked, start, start + std::max(available - edge, 0));
}

void on_ready_to_show(WebKitWebView* view, gpointer data) {
  GtkWindow* window = window_of(view);
  if (window == nullptr) return;
  const GdkRectangle& area = static_cast<PopupArea*>(data)->work_area;
  GdkRectangle asked{0, 0, 0, 0};
  webkit_window_properties_get_geometry(webkit_web_view_get_window_properties(view), &asked);
  const int width = clamp_edge(asked.width, DEFAULT_WIDTH, area.width);
  const int height = clamp_edge(asked.height, DEFAULT_HEIGHT, area.height);
  // The engine reports a place only when the page asked for one; otherwise it stays at the
  // origin, where a page-chosen place would be the work area's corner anyway.
  const bool placed = asked.x != 0 || asked.y != 0;
  const int x = placed ? clamp_offset(asked.x, area.x, area.width, width)
                       : area.x + std::max(area.width - width, 0) / 2;
  const int y = placed ? clamp_offset(asked.y, area.y, area.height, height)
                       : area.y + std::max(area.height - height, 0) / 2;
  gtk_window_set_position(window, GTK_WIN_POS_NONE);
  gtk_window_set_default_size(window, width, height);
  gtk_window_resize(window, width, height);
  gtk_window_move(window, x, y);
  gtk_widget_show(GTK_WIDGET(window));
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  GtkWindow* window = window_of(view);
  if (window == nullptr) return;
  const char* title = webkit_web_view_get_title(view);
  gtk_window_set_title(window, title != nullptr ? title : "");
}

// window.close(): as the user's close button.
void on_close(WebKitWebView* view, gpointer) {
  if (GtkWindow* window = window_of(view)) gtk_window_close(window);
}

void delete_area(gpointer data) {
  delete static_cast<PopupArea*>(data);
}

}  // namespace

void attach_popup_behaviour(GtkWindow* window, WebKitWebView* view, GtkWidget* opener) {
  auto* area = new PopupArea{monitor_work_area(opener)};
  g_object_set_data_full(G_OBJECT(view), STATE_KEY, area, delete_area);
  gtk_window_set_title(window, "");
  g_signal_connect(view, "ready-to-show", G_CALLBACK(on_ready_to_show), area);
  g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(on_close), nullptr);
}

}  // namespace vorna::shell::gtk
