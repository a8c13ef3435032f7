#include "shell/gtk/web_process_end.h"

#include <algorithm>
#include <vector>

namespace vorna::shell::gtk {
namespace {

struct TrackedView {
  WebKitWebView* view;
  bool configured;
};

// Kept on the one web context of the run, so the views of the run are found from any of them.
struct RunViews {
  std::vector<TrackedView> views;
};

constexpr const char* RUN_VIEWS = "vorna-run-views";

RunViews& run_views(WebKitWebContext* context) {
  auto* found = static_cast<RunViews*>(g_object_get_data(G_OBJECT(context), RUN_VIEWS));
  if (found == nullptr) {
    found = new RunViews();
    g_object_set_data_full(G_OBJECT(context), RUN_VIEWS, found,
                           [](gpointer data) { delete static_cast<RunViews*>(data); });
  }
  return *found;
}

void forget(RunViews& run, WebKitWebView* view) {
  std::erase_if(run.views, [view](const TrackedView& tracked) { return tracked.view == view; });
}

void on_view_finalized(gpointer context, GObject* view) {
  forget(run_views(WEBKIT_WEB_CONTEXT(context)), reinterpret_cast<WebKitWebView*>(view));
}

}  // namespace

void track_web_view(WebKitWebView* view, bool configured) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  run_views(context).views.push_back({view, configured});
  // A view whose window was never shown may go without its window being destroyed.
  g_object_weak_ref(G_OBJECT(view), on_view_finalized, context);
}

void on_web_view_leaving(WebKitWebView* view) {
  WebKitWebContext* context = webkit_web_view_get_context(view);
  RunViews& run = run_views(context);
  const bool last_configured = std::none_of(
      run.views.begin(), run.views.end(),
      [view](const TrackedView& tracked) { return tracked.configured && tracked.view != view; });
  if (last_configured) end_web_processes(context);
  forget(run, view);
  g_object_weak_unref(G_OBJECT(view), on_view_finalized, context);
}

void end_web_processes(WebKitWebContext* context) {
  // Held while ending: an end makes the views report it, and a report may close a window.
  std::vector<WebKitWebView*> views;
  for (const TrackedView& tracked : run_views(context).views) {
    views.push_back(WEBKIT_WEB_VIEW(g_object_ref(tracked.view)));
  }
  for (WebKitWebView* view : views) webkit_web_view_terminate_web_process(view);
  for (WebKitWebView* view : views) g_object_unref(view);
}

}  // namespace vorna::shell::gtk
