#include "shell/gtk/web_process_recovery.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include <gtk/gtk.h>

#include "shell/core/crash_reload_guard.h"

namespace vorna::shell::gtk {
namespace {

struct Recovery {
  CrashReloadGuard guard;
  // The address the page showed or was loading; the view forgets it when its process dies.
  std::string uri;
  ReportLine report;  // the support log
};

void report(const Recovery& recovery, std::string_view line) {
  if (recovery.report) recovery.report(line);
}

const char* reason_text(WebKitWebProcessTerminationReason reason) {
  return reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "exceeded its memory limit"
                                                            : "crashed";
}

struct PendingReload {
  WebKitWebView* view;
  std::string uri;
};

void free_recovery(gpointer data, GClosure*) {
  delete static_cast<Recovery*>(data);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (const char* uri = webkit_web_view_get_uri(view); uri != nullptr && *uri != '\0') {
    recovery->uri = uri;
  }
  if (event == WEBKIT_LOAD_FINISHED) recovery->guard.on_load_finished();
}

gboolean reload_now(gpointer data) {
  auto* pending = static_cast<PendingReload*>(data);
  WebKitWebView* view = pending->view;
  // The view may have left its window meanwhile (the window closed): then nothing to show.
  if (gtk_widget_get_toplevel(GTK_WIDGET(view)) != GTK_WIDGET(view)) {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    if (history != nullptr && webkit_back_forward_list_get_current_item(history) != nullptr) {
      webkit_web_view_reload(view);
    } else if (!pending->uri.empty()) {
      // Died before the first page was committed: nothing to reload, so load it afresh.
      webkit_web_view_load_uri(view, pending->uri.c_str());
    }
  }
  return G_SOURCE_REMOVE;
}

void drop_pending(gpointer data) {
  auto* pending = static_cast<PendingReload*>(data);
  g_object_unref(pending->view);
  delete pending;
}

// Set on the web context while the user's choice to reload ends a web process: every view
// of that process hears of the end, and each loads its page again.
constexpr const char* ENDED_FOR_RELOAD = "vorna-web-process-ended-for-reload";

void reload_later(WebKitWebView* view, const std::string& uri) {
  // Not from inside the engine's own notification: on the next turn of the loop.
  g_idle_add_full(G_PRIORITY_DEFAULT, reload_now,
                  new PendingReload{WEBKIT_WEB_VIEW(g_object_ref(view)), uri}, drop_pending);
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* recovery = static_cast<Recovery*>(data);
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) {
    // Ended by the program: for a reload the user asked for, or because the view goes away.
    if (g_object_get_data(G_OBJECT(webkit_web_view_get_context(view)), ENDED_FOR_RELOAD)) {
      report(*recovery,
             "web process ended for a reload the user asked for: loading the page again");
      reload_later(view, recovery->uri);
    }
    return;
  }
  const std::string ended = std::string("web process ") + reason_text(reason);
  switch (recovery->guard.on_process_gone()) {
    case CrashReloadGuard::Action::Reload:
      report(*recovery, ended + ": loading the page again");
      reload_later(view, recovery->uri);
      return;
    case CrashReloadGuard::Action::GiveUp: {
      std::string line(CRASH_LOOP_LINE);
      line.push_back('\n');
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      report(*recovery, ended + ": not loading again");
      report(*recovery, CRASH_LOOP_LINE);
      return;
    }
    case CrashReloadGuard::Action::Nothing:
      report(*recovery, ended + ": already given up, nothing done");
      return;
  }
}

gboolean end_of_reload_request(gpointer context) {
  g_object_set_data(G_OBJECT(context), ENDED_FOR_RELOAD, nullptr);
  g_object_unref(context);
  return G_SOURCE_REMOVE;
}

}  // namespace

void reload_in_new_web_process(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  g_object_set_data(G_OBJECT(context), ENDED_FOR_RELOAD, GINT_TO_POINTER(1));
  webkit_web_view_terminate_web_process(view);
  // The views hear of the end during the call or soon after it; a few seconds cover both.
  g_timeout_add_seconds_full(G_PRIORITY_DEFAULT, 5, end_of_reload_request, g_object_ref(context),
                             nullptr);
}

void recover_from_web_process_death(WebKitWebView* view, ReportLine report) {
  auto* recovery = new Recovery();
  recovery->report = std::move(report);
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery,
                        free_recovery, static_cast<GConnectFlags>(0));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
}

}  // namespace vorna::shell::gtk
