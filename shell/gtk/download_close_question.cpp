/*
 * Holds back the closing of a window with a modal question while downloads run and no other main
 * window could carry them on. The answer arrives later in the response handler, which on
 * acceptance cancels the downloads and closes the window again. Two data entries on the window
 * link these passes: the open dialog, and a mark that lets the second close through.
 */
#include "shell/gtk/download_close_question.h"

#include "shell/core/download_question.h"
#include "shell/gtk/downloads.h"

namespace vorna::shell::gtk {
namespace {

constexpr const char* QUESTION_KEY = "vorna-downloads-question";
constexpr const char* CONFIRMED_KEY = "vorna-downloads-close-confirmed";

struct Question {
  GtkWidget* window;  // the dialog is destroyed with it
  WebKitWebView* view;
};

// Any response but ACCEPT, Escape included, leaves the window and its downloads alone. Destroying
// the dialog drops the handler that owns `question`, so its pointers are copied out first.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* question = static_cast<Question*>(data);
  GtkWidget* window = question->window;
  WebKitWebView* view = question->view;
  g_object_set_data(G_OBJECT(window), QUESTION_KEY, nullptr);
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (response != GTK_RESPONSE_ACCEPT) return;
  cancel_downloads(view);
  // Set before closing, as the close raises delete-event again and must find it.
  g_object_set_data(G_OBJECT(window), CONFIRMED_KEY, GINT_TO_POINTER(1));
  gtk_window_close(GTK_WINDOW(window));
}

void delete_question(gpointer data, GClosure*) {
  delete static_cast<Question*>(data);
}

// Covers a dialog destroyed without a response, as when its parent window goes.
void forget_question(GtkWidget* dialog, gpointer data) {
  auto* window = static_cast<GtkWidget*>(data);
  if (g_object_get_data(G_OBJECT(window), QUESTION_KEY) == dialog)
    g_object_set_data(G_OBJECT(window), QUESTION_KEY, nullptr);
}

}  // namespace

bool ask_before_ending_downloads(GtkWidget* window, WebKitWebView* view) {
  if (g_object_get_data(G_OBJECT(window), CONFIRMED_KEY) != nullptr) return false;
  if (auto* open = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), QUESTION_KEY))) {
    gtk_window_present(GTK_WINDOW(open));
    return true;
  }
  // Counts running downloads of the view's whole web context, not just this window's.
  if (!downloads_running(view) || !ends_the_program(window, view)) return false;
  GtkWidget* dialog = gtk_message_dialog_new(
      GTK_WINDOW(window),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      GTK_MESSAGE_WARNING, GTK_BUTTONS_NONE, "%s", DOWNLOADS_QUESTION_INSTRUCTION);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           DOWNLOADS_QUESTION_CONTENT);
  gtk_window_set_title(GTK_WINDOW(dialog), DOWNLOADS_QUESTION_TITLE);
  gtk_dialog_add_button(GTK_DIALOG(dialog), DOWNLOADS_QUESTION_WAIT, GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), DOWNLOADS_QUESTION_CLOSE, GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // The closure owns the Question and frees it through delete_question.
  g_signal_connect_data(dialog, "response", G_CALLBACK(on_response), new Question{window, view},
                        delete_question, static_cast<GConnectFlags>(0));
  g_signal_connect(dialog, "destroy", G_CALLBACK(forget_question), window);
  g_object_set_data(G_OBJECT(window), QUESTION_KEY, dialog);
  gtk_widget_show(dialog);
  return true;
}

}  // namespace vorna::shell::gtk
