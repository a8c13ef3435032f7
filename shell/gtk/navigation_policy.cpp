#include "shell/gtk/navigation_policy.h"

#include <string>

#include "shell/gtk/downloads.h"
#include "shell/gtk/view_hooks.h"

namespace vorna::shell::gtk {
namespace {

// WebKitGTK asks decide-policy for the navigations of the main frame and of every sub-frame
// alike and does not say which frame navigates; the web process extension API cannot decide a
// navigation either. Only the window's own (top-level) navigations may be judged: a third-party
// iframe sent to "whatsapp:" must not start a program, and nothing a sub-frame does may disturb
// the top page. So the verdict is given where the engine speaks of the main frame alone:
//  - at the response to the main frame's main resource, refused by ignoring that response, so
//    the page shown stays and every other request of the page goes on (a refused http(s)
//    navigation has reached its server by then);
//  - at the main frame's failed load, for a target that never got a response (a scheme the
//    engine cannot show, such as mailto: or tg:, or a host that cannot be reached).
// Sub-frame navigations are left to the engine, which opens nothing outside the program.

std::string request_url(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

bool judge_main_load(ViewHooks& hooks, const std::string& url) {
  hooks.main_load_judged = url;
  hooks.main_load_refused = hooks.navigation && hooks.navigation(url) == NavigationDecision::Refuse;
  return hooks.main_load_refused;
}

// The engine opens a window.open() without an address on the empty document.
std::string new_window_url(WebKitNavigationAction* action) {
  std::string url = request_url(webkit_navigation_action_get_request(action));
  return url.empty() ? "about:blank" : url;
}

bool decide_new_window(ViewHooks& hooks, WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  std::string url =
      new_window_url(webkit_navigation_policy_decision_get_navigation_action(navigation));
  if (hooks.new_window && hooks.new_window(url, WindowFeatures{}) == NewWindowResponse::Deny) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  // Allowed: the engine goes on to "create" for this URL, which must not ask again.
  hooks.new_window_already_decided = url;
  return false;
}

bool decide_response(ViewHooks& hooks, WebKitPolicyDecision* decision) {
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return false;
  std::string url = request_url(webkit_response_policy_decision_get_request(response));
  if (!judge_main_load(hooks, url)) return download_if_unshowable(response);
  webkit_policy_decision_ignore(decision);
  return true;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  auto hooks = view_hooks(view);
  if (!hooks) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return FALSE;  // any frame: judged at the main frame's response or failure (see above)
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_new_window(*hooks, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(*hooks, decision);
  }
  return FALSE;
}

// window.open never passes decide-policy; it arrives here. An allowed window is the program's
// own, with this view's handlers (never a window of the engine's making).
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  auto hooks = view_hooks(view);
  if (!hooks) return nullptr;
  std::string url = new_window_url(action);
  const bool decided =
      !hooks->new_window_already_decided.empty() && hooks->new_window_already_decided == url;
  hooks->new_window_already_decided.clear();
  if (!decided && hooks->new_window &&
      hooks->new_window(url, WindowFeatures{}) == NewWindowResponse::Deny) {
    return nullptr;
  }
  if (!hooks->open_popup) return nullptr;
  WebKitWebView* popup = hooks->open_popup(view);
  return popup != nullptr ? GTK_WIDGET(popup) : nullptr;
}

// Emitted for the main frame only. A target judged at its response keeps its verdict; one that
// never got a response is judged here. A refused one keeps the current page, without the
// engine's error page.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error,
                        gpointer) {
  auto hooks = view_hooks(view);
  if (!hooks || failing_uri == nullptr) return FALSE;
  std::string url = failing_uri;
  if (hooks->main_load_judged) return hooks->main_load_refused ? TRUE : FALSE;
  // Given up for another navigation or by the user: there is nothing to judge.
  if (error != nullptr &&
      g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED))
    return FALSE;
  return judge_main_load(*hooks, url) ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED) return;
  auto hooks = view_hooks(view);
  if (!hooks) return;
  hooks->main_load_judged.reset();
  hooks->main_load_refused = false;
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace vorna::shell::gtk
