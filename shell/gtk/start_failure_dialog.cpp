#include "shell/gtk/start_failure_dialog.h"

#include <gtk/gtk.h>

#include <cstring>
#include <string>

namespace vorna::shell::gtk {
namespace {

// GTK notes every dialog shown without a window it belongs to; this one has none to belong to
// (no window of the program exists yet), and the note would only clutter the report.
void drop_orphan_dialog_note(const gchar* domain, GLogLevelFlags level, const gchar* message,
                             gpointer) {
  if (message != nullptr && std::strstr(message, "without a transient parent") != nullptr) return;
  g_log_default_handler(domain, level, message, nullptr);
}

}  // namespace

void show_start_failure_dialog(std::string_view text) {
  const std::string message(text);
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_NONE, "%s", message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "VORNA");
  gtk_dialog_add_button(GTK_DIALOG(dialog), "_Tutup", GTK_RESPONSE_CLOSE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CLOSE);
  // No window of the program exists yet: the dialog stands for it in the task bar.
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(dialog), FALSE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  const guint note_filter =
      g_log_set_handler("Gtk", G_LOG_LEVEL_MESSAGE, drop_orphan_dialog_note, nullptr);
  gtk_dialog_run(GTK_DIALOG(dialog));
  g_log_remove_handler("Gtk", note_filter);
  gtk_widget_destroy(dialog);
  // Let the display see the window go before the process ends.
  while (gtk_events_pending()) gtk_main_iteration();
}

}  // namespace vorna::shell::gtk
