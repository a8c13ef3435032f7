// What the signal handlers of one web view reach: the core's handlers for that view.
#pragma once

#include <functional>
#include <memory>
#include <optional>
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
  // Makes the program's window for an allowed new window of this view and returns the related
  // web view the engine loads the new page into, or nothing.
  std::function<WebKitWebView*(WebKitWebView* opener)> open_popup;

  // A "_blank" link already passed the new-window handler in decide-policy; the "create" that
  // follows for the same URL must not ask again.
  std::string new_window_already_decided;
  // The verdict on the main frame's current load, once given (at its response, or at its
  // failure when no response came), so the load's failure is not judged a second time.
  std::optional<std::string> main_load_judged;
  bool main_load_refused = false;
};

// Ties hooks to a web view for the lifetime of the view; signal handlers look them up here.
void attach_view_hooks(WebKitWebView* view, std::shared_ptr<ViewHooks> hooks);
// The hooks of a view, or nothing once the view is gone or has none.
std::shared_ptr<ViewHooks> view_hooks(WebKitWebView* view);

}  // namespace vorna::shell::gtk
