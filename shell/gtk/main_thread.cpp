/*
 * Runs a closure at once on the thread that owns the default context, or passes a heap copy to a
 * source there.
 */
#include "shell/gtk/main_thread.h"

#include <glib.h>

#include <utility>

namespace vorna::shell::gtk {
namespace {

gboolean run_task(gpointer data) {
  (*static_cast<std::function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void delete_task(gpointer data) {
  delete static_cast<std::function<void()>*>(data);
}

}  // namespace

void on_main_thread(std::function<void()> task) {
  if (g_main_context_is_owner(g_main_context_default())) {
    task();
    return;
  }
  // delete_task frees the copy even if the source is removed before running.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)),
                  delete_task);
}

}  // namespace vorna::shell::gtk
