// What the signal handlers of one web view reach: the core's handlers for that view.
#pragma once

#include <memory>
#include <string>

#include <webkit2/webkit2.h>

#include "shell/core/backend.h"

namespace vorna::shell::gtk {

struct ViewHooks {
  std::string label;
  WebKitWebView* view = nullptr;  // cleared when the view is destroyed
  NavigationHandler navigation;
  NewWindowHandler new_window;
  decltype(WebViewSpec::internal_request) internal_request;
  decltype(WebViewSpec::page_request) page_request;

  // A "_blank" link already passed the new-window handler in decide-policy; the "create" that
  // follows for the same URL must not ask again.
  std::string new_window_already_decided;
  // Main-frame web loads whose verdict has been given, so a failing load is not asked twice.
  std::string main_load_decided;
  bool main_load_refused = false;
};

// Ties hooks to a web view for the lifetime of the view; signal handlers look them up here.
void attach_view_hooks(WebKitWebView* view, std::shared_ptr<ViewHooks> hooks);
// The hooks of a view, or nothing once the view is gone or has none.
std::shared_ptr<ViewHooks> view_hooks(WebKitWebView* view);

}  // namespace vorna::shell::gtk
