/*
 * Builds the strip that lists downloads, one row each, and changes a row as its download runs,
 * finishes or fails. The records hang on the widgets as object data, so callers hold plain
 * GtkWidget pointers that are looked up here, and a record is freed with its widget.
 * add_download_line() comes first; the later calls take the row it returned, until that row is
 * removed. Closing the bar only hides ended rows, which show_all_download_lines() can bring back.
 * Each bar has one timer for closing itself, stopped whenever the bar has to stay open.
 */
#include "shell/gtk/download_bar.h"

#include <gio/gio.h>

#include <memory>

#include "shell/gtk/bar_texts.h"

namespace vorna::shell::gtk {
namespace {

constexpr guint AUTO_CLOSE_MS = 5000;
// The bar grows up to about four lines, then scrolls: the page keeps its room.
constexpr int MAX_LINES_HEIGHT = 150;
constexpr const char* BAR_KEY = "vorna-download-bar";
constexpr const char* LINE_KEY = "vorna-download-line";

// A line starts as Running and ends as Finished or Failed; it is not set back. The state decides
// which button callbacks act, which rows close_bar() hides and whether the bar may close by
// itself.
enum class LineState { Running, Finished, Failed };

struct Bar {
  GtkWidget* widget = nullptr;
  GtkWidget* lines = nullptr;
  // The id of the pending timeout, or 0 when none is pending.
  guint auto_close = 0;
};

// Belongs to the row widget: destroying the row ends the record too, so code that may remove the
// row must not touch its Line afterwards. `path` stays empty until the download finishes, and
// either callback may be empty.
struct Line {
  GtkWidget* widget = nullptr;
  GtkWidget* label = nullptr;
  GtkWidget* buttons = nullptr;
  LineState state = LineState::Running;
  std::string name;
  std::string path;
  std::function<void()> on_cancel;
  std::function<void()> on_retry;
};

Bar* bar_of(GtkWidget* bar) {
  return static_cast<Bar*>(g_object_get_data(G_OBJECT(bar), BAR_KEY));
}

Line* line_of(GtkWidget* line) {
  return static_cast<Line*>(g_object_get_data(G_OBJECT(line), LINE_KEY));
}

// Climbs from the row, since the scrolled window puts widgets between it and the bar. Looked up at
// each use rather than stored, because move_download_lines() can give a row another bar. Null when
// the row is in no bar.
GtkWidget* bar_of_line(GtkWidget* line) {
  for (GtkWidget* widget = line; widget != nullptr; widget = gtk_widget_get_parent(widget)) {
    if (bar_of(widget) != nullptr) return widget;
  }
  return nullptr;
}

void stop_auto_close(Bar* bar) {
  if (bar->auto_close != 0) g_source_remove(bar->auto_close);
  bar->auto_close = 0;
}

// Hidden, with the lines of the downloads that ended; running ones stay for the next showing.
// The ended ones stay too, out of sight, for the list of this run's downloads.
void close_bar(Bar* bar) {
  stop_auto_close(bar);
  gtk_widget_hide(bar->widget);
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar->lines));
  for (GList* child = children; child != nullptr; child = child->next) {
    Line* line = line_of(GTK_WIDGET(child->data));
    if (line != nullptr && line->state != LineState::Running) gtk_widget_hide(line->widget);
  }
  g_list_free(children);
}

gboolean on_auto_close(gpointer data) {
  auto* bar = static_cast<Bar*>(data);
  // Returning G_SOURCE_REMOVE ends this source. The id is cleared first, or close_bar() would
  // remove the source as well and GLib would then be told to end it twice.
  bar->auto_close = 0;
  close_bar(bar);
  return G_SOURCE_REMOVE;
}

// Among the lines shown (the ones the user closed away do not count).
bool any_line(Bar* bar, LineState state) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar->lines));
  bool found = false;
  for (GList* child = children; child != nullptr && !found; child = child->next) {
    Line* line = line_of(GTK_WIDGET(child->data));
    found = line != nullptr && line->state == state && gtk_widget_get_visible(line->widget);
  }
  g_list_free(children);
  return found;
}

void on_close_clicked(GtkButton*, gpointer data) {
  close_bar(static_cast<Bar*>(data));
}

void set_text(Line* line, const std::string& text) {
  gtk_label_set_text(GTK_LABEL(line->label), text.c_str());
}

void clear_buttons(Line* line) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(line->buttons));
  // The list is a copy of the container's children, so destroying them while walking it does not
  // disturb the loop.
  for (GList* child = children; child != nullptr; child = child->next)
    gtk_widget_destroy(GTK_WIDGET(child->data));
  g_list_free(children);
}

GtkWidget* add_button(Line* line, const char* text, GCallback callback) {
  GtkWidget* button = gtk_button_new_with_label(text);
  // The handler gets the bare Line pointer, which is valid as long as the row that holds the
  // button.
  g_signal_connect(button, "clicked", callback, line);
  gtk_box_pack_start(GTK_BOX(line->buttons), button, FALSE, FALSE, 0);
  gtk_widget_show(button);
  return button;
}

void on_cancel_clicked(GtkButton*, gpointer data) {
  auto* line = static_cast<Line*>(data);
  if (line->state != LineState::Running || !line->on_cancel) return;
  // The download says itself when it has stopped; the callback may take the line away.
  auto cancel = line->on_cancel;
  // The call goes through the local copy, which stays alive even if the callback removes the row
  // and with it the stored function.
  cancel();
}

void on_retry_clicked(GtkButton*, gpointer data) {
  auto* line = static_cast<Line*>(data);
  if (line->state != LineState::Failed || !line->on_retry) return;
  // The new attempt gets a line of its own; this one goes.
  auto retry = line->on_retry;
  // This can free the Line, so only the copied callback is used from here on.
  remove_download_line(line->widget);
  retry();
}

// Opening may fail after the call returned (a D-Bus answer); the label may be gone by then.
struct OpenFailure {
  // Weak, so that a pending answer does not keep the label alive. GLib records the address of a
  // GWeakRef, so the struct is allocated once on the heap and not moved or copied.
  GWeakRef label;
  std::string name;
  // The fallback target, copied because the row may be gone when the answer comes.
  std::string folder;
};

// Replaces only the text; the buttons stay, so the user can try again.
void show_open_failure(GtkWidget* label, const std::string& name) {
  gtk_label_set_text(GTK_LABEL(label), download_open_failed_text(name).c_str());
}

// Returns a new reference, which the caller must release.
GAppLaunchContext* launch_context(GtkWidget* widget) {
  return G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gtk_widget_get_display(widget)));
}

// The system's default program for the file's type; the program never runs the file itself.
bool open_with_default(GtkWidget* widget, const std::string& path) {
  // Null for a path that is not absolute, which then counts as a failure to open.
  char* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (uri == nullptr) return false;
  GAppLaunchContext* context = launch_context(widget);
  const bool opened = g_app_info_launch_default_for_uri(uri, context, nullptr) != FALSE;
  g_object_unref(context);
  g_free(uri);
  return opened;
}

void on_open_clicked(GtkButton*, gpointer data) {
  auto* line = static_cast<Line*>(data);
  if (!open_with_default(line->label, line->path)) show_open_failure(line->label, line->name);
}

void on_shown_in_folder(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes ownership of the record, so it is freed on success and on failure alike.
  std::unique_ptr<OpenFailure> pending(static_cast<OpenFailure*>(data));
  GVariant* answer = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
  // Gives a strong reference or null. The reference keeps the label alive through the fallback
  // below and is dropped at the end.
  GtkWidget* label = GTK_WIDGET(g_weak_ref_get(&pending->label));
  // Must come before `pending` is freed, as GLib still knows the address of the weak reference.
  g_weak_ref_clear(&pending->label);
  if (answer != nullptr) {
    g_variant_unref(answer);
  } else if (label != nullptr) {
    // No file manager that can point at a file: its folder is opened instead.
    if (!open_with_default(label, pending->folder)) show_open_failure(label, pending->name);
  }
  if (label != nullptr) g_object_unref(label);
}

// The file shown in the file manager (the freedesktop FileManager1 interface), or else its
// folder opened by the folder's default program.
void on_show_in_folder_clicked(GtkButton*, gpointer data) {
  auto* line = static_cast<Line*>(data);
  char* uri = g_filename_to_uri(line->path.c_str(), nullptr, nullptr);
  char* folder = g_path_get_dirname(line->path.c_str());
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  // Without a session bus the folder is opened at once; with one, the same fallback waits for an
  // error answer in on_shown_in_folder().
  if (uri != nullptr && bus != nullptr) {
    auto* pending = new OpenFailure{{}, line->name, folder};
    g_weak_ref_init(&pending->label, line->label);
    // The "^as" format reads an array that ends in null and copies its strings, so `uri` can be
    // freed while the call is still pending.
    const char* uris[] = {uri, nullptr};
    g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems",
                           g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, -1,
                           nullptr, on_shown_in_folder, pending);
  } else if (!open_with_default(line->label, folder)) {
    show_open_failure(line->label, line->name);
  }
  // The pending call holds its own reference to the connection.
  if (bus != nullptr) g_object_unref(bus);
  g_free(folder);
  g_free(uri);
}

void delete_line(gpointer data) {
  delete static_cast<Line*>(data);
}

void delete_bar(gpointer data) {
  auto* bar = static_cast<Bar*>(data);
  // A timeout left running would call on_auto_close() with a deleted Bar.
  stop_auto_close(bar);
  delete bar;
}

}  // namespace

GtkWidget* create_download_bar() {
  auto* bar = new Bar;
  bar->widget = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  g_object_set_data_full(G_OBJECT(bar->widget), BAR_KEY, bar, delete_bar);
  GtkWidget* separator = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 4);
  bar->lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 2);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  // Lets the bar grow with its lines up to the maximum height; without it the scroller would ask
  // for only a small minimum and scroll early.
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(scroller), TRUE);
  gtk_scrolled_window_set_max_content_height(GTK_SCROLLED_WINDOW(scroller), MAX_LINES_HEIGHT);
  gtk_container_add(GTK_CONTAINER(scroller), bar->lines);
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, "Tutup");
  gtk_widget_set_valign(close, GTK_ALIGN_START);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), bar);
  gtk_box_pack_start(GTK_BOX(row), scroller, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(row), close, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar->widget), separator, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar->widget), row, FALSE, FALSE, 0);
  gtk_widget_show_all(row);
  gtk_widget_show(separator);
  // The contents are shown already but the bar is not. This keeps a gtk_widget_show_all() on a
  // parent from revealing it while it has no lines; an explicit gtk_widget_show() still works.
  gtk_widget_set_no_show_all(bar->widget, TRUE);
  return bar->widget;
}

GtkWidget* add_download_line(GtkWidget* bar_widget, const std::string& name,
                             std::function<void()> on_cancel) {
  Bar* bar = bar_of(bar_widget);
  auto* line = new Line;
  line->name = name;
  line->on_cancel = std::move(on_cancel);
  line->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  g_object_set_data_full(G_OBJECT(line->widget), LINE_KEY, line, delete_line);
  // A total of 0 means unknown, so a new line reads "Mengunduh <name>… 0 B" until the first
  // progress text.
  line->label = gtk_label_new(download_running_text(name, 0, 0).c_str());
  gtk_label_set_xalign(GTK_LABEL(line->label), 0.0F);
  gtk_label_set_ellipsize(GTK_LABEL(line->label), PANGO_ELLIPSIZE_MIDDLE);
  line->buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_box_pack_start(GTK_BOX(line->widget), line->label, TRUE, TRUE, 0);
  gtk_box_pack_end(GTK_BOX(line->widget), line->buttons, FALSE, FALSE, 0);
  add_button(line, "Batal", G_CALLBACK(on_cancel_clicked));
  // The newest first, where it is seen without scrolling.
  gtk_box_pack_start(GTK_BOX(bar->lines), line->widget, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(bar->lines), line->widget, 0);
  gtk_widget_show_all(line->widget);
  // A timer started by an earlier finished download would otherwise hide the bar while this one
  // runs.
  stop_auto_close(bar);
  gtk_widget_show(bar->widget);
  return line->widget;
}

void show_download_progress(GtkWidget* line_widget, const std::string& text) {
  set_text(line_of(line_widget), text);
}

void show_download_finished(GtkWidget* line_widget, const std::string& text,
                            const std::string& name, const std::string& path) {
  Line* line = line_of(line_widget);
  // Set before the any_line() checks below, so that this row no longer counts as running.
  line->state = LineState::Finished;
  line->name = name;
  line->path = path;
  set_text(line, text);
  clear_buttons(line);
  add_button(line, "Buka", G_CALLBACK(on_open_clicked));
  add_button(line, "Tampilkan di folder", G_CALLBACK(on_show_in_folder_clicked));
  Bar* bar = bar_of(bar_of_line(line_widget));
  gtk_widget_show(bar->widget);
  // A failure shown stays until the user closes the bar.
  if (!any_line(bar, LineState::Running) && !any_line(bar, LineState::Failed)) {
    // Started afresh, so the latest result stays for the full time. If A finishes while B runs, no
    // timer starts; once B finishes too, the bar closes 5000 ms later.
    stop_auto_close(bar);
    bar->auto_close = g_timeout_add(AUTO_CLOSE_MS, on_auto_close, bar);
  }
}

void show_download_failed(GtkWidget* line_widget, const std::string& text,
                          std::function<void()> on_retry) {
  Line* line = line_of(line_widget);
  line->state = LineState::Failed;
  line->on_retry = std::move(on_retry);
  set_text(line, text);
  clear_buttons(line);
  // Without a retry callback the row ends up with no buttons.
  if (line->on_retry) add_button(line, "Coba lagi", G_CALLBACK(on_retry_clicked));
  gtk_widget_show(line_widget);
  Bar* bar = bar_of(bar_of_line(line_widget));
  // A finished download may have started the timer, which would take the failure out of sight.
  stop_auto_close(bar);
  gtk_widget_show(bar->widget);
}

void move_download_lines(GtkWidget* from_widget, GtkWidget* to_widget) {
  Bar* from = bar_of(from_widget);
  Bar* to = bar_of(to_widget);
  if (from == nullptr || to == nullptr || from == to) return;
  bool to_be_seen = false;
  GList* children = gtk_container_get_children(GTK_CONTAINER(from->lines));
  // Oldest first, so that the newest ends on top again.
  for (GList* child = g_list_last(children); child != nullptr; child = child->prev) {
    GtkWidget* widget = GTK_WIDGET(child->data);
    Line* line = line_of(widget);
    if (line == nullptr) continue;
    // Running and failed rows open the target bar; finished ones alone move over without showing
    // it.
    to_be_seen = to_be_seen || line->state != LineState::Finished;
    // The container may hold the last reference to the row. Without this one, removing the row
    // could destroy it and its Line before it is packed again.
    g_object_ref(widget);
    gtk_container_remove(GTK_CONTAINER(from->lines), widget);
    gtk_box_pack_start(GTK_BOX(to->lines), widget, FALSE, FALSE, 0);
    gtk_box_reorder_child(GTK_BOX(to->lines), widget, 0);
    g_object_unref(widget);
  }
  g_list_free(children);
  if (to_be_seen) {
    stop_auto_close(to);
    gtk_widget_show(to->widget);
  }
}

bool show_all_download_lines(GtkWidget* bar_widget) {
  Bar* bar = bar_of(bar_widget);
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar->lines));
  for (GList* child = children; child != nullptr; child = child->next)
    gtk_widget_show(GTK_WIDGET(child->data));
  // An empty container gives a null list. The answer is kept before the list is freed, and a bar
  // without rows is left as it was.
  const bool any = children != nullptr;
  g_list_free(children);
  if (!any) return false;
  // Asked for: it stays until the user closes it.
  stop_auto_close(bar);
  gtk_widget_show(bar->widget);
  return true;
}

void remove_download_line(GtkWidget* line_widget) {
  // Has to be found before the row is destroyed, since a destroyed row has no parent to climb
  // through.
  GtkWidget* bar_widget = bar_of_line(line_widget);
  gtk_widget_destroy(line_widget);
  if (bar_widget == nullptr) return;
  Bar* bar = bar_of(bar_widget);
  GList* children = gtk_container_get_children(GTK_CONTAINER(bar->lines));
  // Rows that are merely hidden are still children, so this happens only when the last row is
  // gone; it also stops a pending timer.
  if (children == nullptr) close_bar(bar);
  g_list_free(children);
}

}  // namespace vorna::shell::gtk
