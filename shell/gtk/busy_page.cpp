#include "shell/gtk/busy_page.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

#include "shell/core/unresponsive_reports.h"
#include "shell/gtk/web_process_recovery.h"

namespace vorna::shell::gtk {
namespace {

// WebKit says a page does not respond once it went 3 s without answering; a busy system
// or a computer waking from sleep can do that, so the question waits for a longer silence.
constexpr guint ASK_AFTER_SECONDS = 15;
// The engine reports a change only: a page that stays stuck after "Tunggu" says nothing more,
// so the window asks again after this long, as long as it still does not respond.
constexpr guint ASK_AGAIN_AFTER_SECONDS = 30;

enum Response { WAIT = 1, RELOAD = 2 };

struct BusyPage {
  WebKitWebView* view;  // the watched view; this record lives as long as it
  guint timer = 0;
  GtkWidget* question = nullptr;
  ReportLine report;  // the support log
};

void report(const BusyPage& busy, const char* line) {
  if (busy.report) busy.report(line);
}

void on_question_destroyed(GtkWidget*, gpointer data) {
  static_cast<BusyPage*>(data)->question = nullptr;
}

void close_question(BusyPage* busy) {
  if (busy->question == nullptr) return;
  GtkWidget* question = busy->question;
  g_signal_handlers_disconnect_by_data(question, busy);
  busy->question = nullptr;
  gtk_widget_destroy(question);
}

gboolean ask(gpointer data);

void on_response(GtkDialog*, gint response, gpointer data) {
  auto* busy = static_cast<BusyPage*>(data);
  close_question(busy);
  report(*busy, response == RELOAD ? "busy page: the user chose to reload"
                                   : "busy page: the user chose to wait");
  if (response == RELOAD) {
    reload_in_new_web_process(busy->view);
    return;
  }
  // "Tunggu", Escape or the window's close button: the user waits, but not for ever.
  if (busy->timer == 0 && !webkit_web_view_get_is_web_process_responsive(busy->view)) {
    busy->timer = g_timeout_add_seconds(ASK_AGAIN_AFTER_SECONDS, ask, busy);
  }
}

gboolean ask(gpointer data) {
  auto* busy = static_cast<BusyPage*>(data);
  busy->timer = 0;
  if (busy->question != nullptr || webkit_web_view_get_is_web_process_responsive(busy->view)) {
    return G_SOURCE_REMOVE;
  }
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(busy->view));
  GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
  GtkWidget* question =
      gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_WARNING,
                             GTK_BUTTONS_NONE, "%s", BUSY_PAGE_INSTRUCTION);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(question), "%s", BUSY_PAGE_CONTENT);
  gtk_window_set_title(GTK_WINDOW(question), BUSY_PAGE_TITLE);
  // Mnemonics (Alt+T, Alt+M): the labels read the same, the keyboard reaches both.
  gtk_dialog_add_button(GTK_DIALOG(question), (std::string("_") + BUSY_PAGE_WAIT).c_str(), WAIT);
  gtk_dialog_add_button(GTK_DIALOG(question), (std::string("_") + BUSY_PAGE_RELOAD).c_str(),
                        RELOAD);
  gtk_dialog_set_default_response(GTK_DIALOG(question), WAIT);
  gtk_window_set_modal(GTK_WINDOW(question), TRUE);
  g_signal_connect(question, "response", G_CALLBACK(on_response), busy);
  g_signal_connect(question, "destroy", G_CALLBACK(on_question_destroyed), busy);
  busy->question = question;
  report(*busy, "busy page: asking the user");
  gtk_widget_show(question);
  return G_SOURCE_REMOVE;
}

void on_responsiveness(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* busy = static_cast<BusyPage*>(data);
  if (webkit_web_view_get_is_web_process_responsive(view)) {
    // Answering again: the question goes by itself.
    report(*busy, "web page responsive again");
    if (busy->timer != 0) g_source_remove(busy->timer);
    busy->timer = 0;
    close_question(busy);
    return;
  }
  report(*busy, "web page unresponsive: waiting before asking");
  if (busy->timer == 0 && busy->question == nullptr) {
    busy->timer = g_timeout_add_seconds(ASK_AFTER_SECONDS, ask, busy);
  }
}

void free_busy_page(gpointer data, GClosure*) {
  auto* busy = static_cast<BusyPage*>(data);
  if (busy->timer != 0) g_source_remove(busy->timer);
  close_question(busy);
  delete busy;
}

}  // namespace

void ask_about_busy_page(WebKitWebView* view, ReportLine report) {
  g_signal_connect_data(view, "notify::is-web-process-responsive", G_CALLBACK(on_responsiveness),
                        new BusyPage{view, 0, nullptr, std::move(report)}, free_busy_page,
                        static_cast<GConnectFlags>(0));
}

}  // namespace vorna::shell::gtk
