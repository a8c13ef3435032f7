#include "shell/gtk/web_process_recovery.h"

#include <cstdio>
#include <string>

#include <gtk/gtk.h>

#include "shell/core/crash_reload_guard.h"

namespace vorna::shell::gtk {
namespace {

struct Recovery {
  CrashReloadGuard guard;
};

void free_recovery(gpointer data, GClosure*) {
  delete static_cast<Recovery*>(data);
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Recovery*>(data)->guard.on_load_finished();
}

gboolean reload_now(gpointer data) {
  auto* view = static_cast<WebKitWebView*>(data);
  // The view may have left its window meanwhile (the window closed): then nothing to show.
  if (gtk_widget_get_toplevel(GTK_WIDGET(view)) != GTK_WIDGET(view)) {
    WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
    const char* uri = webkit_web_view_get_uri(view);
    if (history != nullptr && webkit_back_forward_list_get_current_item(history) != nullptr) {
      webkit_web_view_reload(view);
    } else if (uri != nullptr && *uri != '\0') {
      // Died before the first page was committed: nothing to reload, so load it afresh.
      webkit_web_view_load_uri(view, uri);
    }
  }
  return G_SOURCE_REMOVE;
}

void on_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  // The program itself ended it (the view is going away).
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  auto* recovery = static_cast<Recovery*>(data);
  switch (recovery->guard.on_process_gone()) {
    case CrashReloadGuard::Action::Reload:
      // Not from inside the engine's own notification: on the next turn of the loop.
      g_idle_add_full(G_PRIORITY_DEFAULT, reload_now, g_object_ref(view), g_object_unref);
      return;
    case CrashReloadGuard::Action::GiveUp: {
      std::string line(CRASH_LOOP_LINE);
      line.push_back('\n');
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      return;
    }
    case CrashReloadGuard::Action::Nothing:
      return;
  }
}

}  // namespace

void recover_from_web_process_death(WebKitWebView* view) {
  auto* recovery = new Recovery();
  g_signal_connect_data(view, "web-process-terminated", G_CALLBACK(on_terminated), recovery,
                        free_recovery, static_cast<GConnectFlags>(0));
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), recovery);
}

}  // namespace vorna::shell::gtk
