/*
 * Runs a text search in a web page from a row of GTK widgets. Edits in the entry start a search
 * and a count on the view's find controller; its answers come back later as signals that fill the
 * result label. The per-bar state hangs on the box widget, so the public functions take only that
 * widget and look the state up, and it is freed with the widget. They must therefore be given a
 * widget made by create_find_bar.
 */
#include "shell/gtk/find_bar.h"

#include <string>

#include "shell/gtk/bar_texts.h"

namespace vorna::shell::gtk {
namespace {

constexpr const char* STATE_KEY = "vorna-find-bar";
// Matches highlighted and counted at most; past it the bar says "lebih dari 1000 hasil".
constexpr guint MAX_MATCHES = 1000;
constexpr guint32 FIND_OPTIONS =
    WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND;

// Owned by the box widget as object data. Of the pointers, only the controller carries a reference
// taken here, released in delete_state.
struct FindBar {
  WebKitWebView* view = nullptr;  // the bar lives in the view's window, so never after it
  WebKitFindController* controller = nullptr;
  GtkWidget* widget = nullptr;
  GtkWidget* entry = nullptr;
  GtkWidget* result = nullptr;
};

FindBar* state_of(GtkWidget* bar) {
  return static_cast<FindBar*>(g_object_get_data(G_OBJECT(bar), STATE_KEY));
}

std::string entry_text(FindBar* bar) {
  return gtk_entry_get_text(GTK_ENTRY(bar->entry));
}

// The search highlights the matches, while the number shown comes from the separate count request,
// answered in on_counted. Both get the same options and limit, so they agree on what a match is.
// Empty text ends the search, which also removes the old highlights.
void search(FindBar* bar) {
  const std::string text = entry_text(bar);
  if (text.empty()) {
    webkit_find_controller_search_finish(bar->controller);
    gtk_label_set_text(GTK_LABEL(bar->result), "");
    return;
  }
  webkit_find_controller_search(bar->controller, text.c_str(), FIND_OPTIONS, MAX_MATCHES);
  webkit_find_controller_count_matches(bar->controller, text.c_str(), FIND_OPTIONS, MAX_MATCHES);
}

// Moves within the search that search() started last. With an empty entry that search has been
// ended, so there is nothing to move through.
void step(FindBar* bar, bool backwards) {
  if (entry_text(bar).empty()) return;
  if (backwards) {
    webkit_find_controller_search_previous(bar->controller);
  } else {
    webkit_find_controller_search_next(bar->controller);
  }
}

// The entry keeps its text, which lets open_find_bar search for it again.
void close_bar(FindBar* bar) {
  webkit_find_controller_search_finish(bar->controller);
  gtk_widget_hide(bar->widget);
  gtk_widget_grab_focus(GTK_WIDGET(bar->view));
}

void on_changed(GtkEditable*, gpointer data) {
  search(static_cast<FindBar*>(data));
}

void on_activate(GtkEntry*, gpointer data) {
  step(static_cast<FindBar*>(data), false);
}

// TRUE stops the key here: an Enter handled by this function does not also reach the entry's
// "activate" and step twice. Other keys go on to the entry as typing.
gboolean on_entry_key(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  const bool shift = (event->state & GDK_SHIFT_MASK) != 0;
  switch (event->keyval) {
    case GDK_KEY_Escape:
      close_bar(bar);
      return TRUE;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      step(bar, shift);
      return TRUE;
    default:
      return FALSE;
  }
}

void on_close_clicked(GtkButton*, gpointer data) {
  close_bar(static_cast<FindBar*>(data));
}

// With a limit of 1000, G_MAXUINT becomes 1001, just past the limit, and a count of 12 stays 12.
// The sum is made in 64 bits.
void on_counted(WebKitFindController*, guint count, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  // The engine reports G_MAXUINT for "more than the maximum".
  const guint64 shown = count == G_MAXUINT ? guint64{MAX_MATCHES} + 1 : count;
  gtk_label_set_text(GTK_LABEL(bar->result), find_result_text(shown, MAX_MATCHES).c_str());
}

void on_not_found(WebKitFindController*, gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  gtk_label_set_text(GTK_LABEL(bar->result), find_result_text(0, MAX_MATCHES).c_str());
}

// The old page's count says nothing of the new one; the open bar searches it once it is there.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer widget) {
  FindBar* bar = state_of(GTK_WIDGET(widget));
  if (bar == nullptr) return;
  if (event == WEBKIT_LOAD_COMMITTED) {
    gtk_label_set_text(GTK_LABEL(bar->result), "");
  } else if (event == WEBKIT_LOAD_FINISHED && gtk_widget_get_visible(bar->widget)) {
    search(bar);
  }
}

// Runs when the box is finalised. The controller can outlive the bar, so its handlers must go
// before the state they point to is deleted.
void delete_state(gpointer data) {
  auto* bar = static_cast<FindBar*>(data);
  g_signal_handlers_disconnect_by_data(bar->controller, bar);
  g_object_unref(bar->controller);
  delete bar;
}

}  // namespace

GtkWidget* create_find_bar(WebKitWebView* view) {
  auto* bar = new FindBar;
  bar->view = view;
  // The extra reference keeps the controller valid until delete_state has disconnected from it.
  bar->controller = WEBKIT_FIND_CONTROLLER(g_object_ref(webkit_web_view_get_find_controller(view)));
  bar->widget = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  g_object_set_data_full(G_OBJECT(bar->widget), STATE_KEY, bar, delete_state);
  gtk_container_set_border_width(GTK_CONTAINER(bar->widget), 4);
  bar->entry = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(bar->entry), "Cari di halaman");
  gtk_entry_set_width_chars(GTK_ENTRY(bar->entry), 30);
  gtk_entry_set_icon_from_icon_name(GTK_ENTRY(bar->entry), GTK_ENTRY_ICON_PRIMARY,
                                    "edit-find-symbolic");
  bar->result = gtk_label_new("");
  GtkWidget* close = gtk_button_new_from_icon_name("window-close-symbolic", GTK_ICON_SIZE_BUTTON);
  gtk_button_set_relief(GTK_BUTTON(close), GTK_RELIEF_NONE);
  gtk_widget_set_tooltip_text(close, "Tutup");
  gtk_box_pack_start(GTK_BOX(bar->widget), bar->entry, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(bar->widget), bar->result, FALSE, FALSE, 0);
  gtk_box_pack_end(GTK_BOX(bar->widget), close, FALSE, FALSE, 0);
  g_signal_connect(bar->entry, "changed", G_CALLBACK(on_changed), bar);
  g_signal_connect(bar->entry, "activate", G_CALLBACK(on_activate), bar);
  g_signal_connect(bar->entry, "key-press-event", G_CALLBACK(on_entry_key), bar);
  g_signal_connect(close, "clicked", G_CALLBACK(on_close_clicked), bar);
  g_signal_connect(bar->controller, "counted-matches", G_CALLBACK(on_counted), bar);
  g_signal_connect(bar->controller, "failed-to-find-text", G_CALLBACK(on_not_found), bar);
  // Tied to the box rather than to the state: the connection ends with the box, so a view that
  // lives longer does not call into a freed bar.
  g_signal_connect_object(view, "load-changed", G_CALLBACK(on_load_changed), bar->widget,
                          static_cast<GConnectFlags>(0));
  // The order matters: the children are made visible first, then the box alone is hidden. Setting
  // no-show-all last keeps a later gtk_widget_show_all on the window from revealing the bar; set
  // earlier, it would block the first call too.
  gtk_widget_show_all(bar->widget);
  gtk_widget_hide(bar->widget);
  gtk_widget_set_no_show_all(bar->widget, TRUE);
  return bar->widget;
}

void open_find_bar(GtkWidget* widget) {
  FindBar* bar = state_of(widget);
  // Read before the widget is shown, since afterwards it would be true in either case.
  const bool was_open = gtk_widget_get_visible(widget);
  gtk_widget_show(widget);
  gtk_widget_grab_focus(bar->entry);  // selects the entry's text
  // Reopened on the same text: its matches are highlighted again.
  if (!was_open) search(bar);
}

// Opening a closed bar already searches its text, so no step follows and the direction is not used
// then.
void find_again(GtkWidget* widget, bool backwards) {
  FindBar* bar = state_of(widget);
  if (!gtk_widget_get_visible(widget)) {
    open_find_bar(widget);
    return;
  }
  step(bar, backwards);
}

bool close_find_bar(GtkWidget* widget) {
  if (!gtk_widget_get_visible(widget)) return false;
  close_bar(state_of(widget));
  return true;
}

}  // namespace vorna::shell::gtk
