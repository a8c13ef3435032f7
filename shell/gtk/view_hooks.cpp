/*
 * Keeps a heap-allocated shared_ptr to the hooks as data on the view's GObject, which frees it
 * with the view.
 */
#include "shell/gtk/view_hooks.h"

namespace vorna::shell::gtk {
namespace {

constexpr const char* HOOKS_KEY = "vorna-view-hooks";

void delete_hooks(gpointer data) {
  delete static_cast<std::shared_ptr<ViewHooks>*>(data);
}

}  // namespace

void attach_view_hooks(WebKitWebView* view, std::shared_ptr<ViewHooks> hooks) {
  // Attaching again runs delete_hooks on the earlier holder.
  g_object_set_data_full(G_OBJECT(view), HOOKS_KEY,
                         new std::shared_ptr<ViewHooks>(std::move(hooks)), delete_hooks);
}

std::shared_ptr<ViewHooks> view_hooks(WebKitWebView* view) {
  if (view == nullptr) return nullptr;
  auto* hooks =
      static_cast<std::shared_ptr<ViewHooks>*>(g_object_get_data(G_OBJECT(view), HOOKS_KEY));
  // A copy: the caller's share keeps the hooks alive even if the view dies meanwhile.
  return hooks != nullptr ? *hooks : nullptr;
}

}  // namespace vorna::shell::gtk
