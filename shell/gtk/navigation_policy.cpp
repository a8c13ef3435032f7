#include "shell/gtk/navigation_policy.h"

#include <string>
#include <string_view>

#include "shell/gtk/view_hooks.h"

namespace vorna::shell::gtk {
namespace {

// WebKitGTK asks decide-policy for navigations of the main frame and of every sub-frame alike
// and offers no way to tell them apart at that point. Sub-frames (third-party iframes of the
// hosted application) must neither be refused nor opened outside, so web loads (http, https)
// get their verdict once the engine names the frame: when the main frame's load starts and at
// each of its redirects (load-changed is emitted for the main frame only), which stops a
// refused load before its page replaces the current one. Loads of other schemes never reach
// the network and are decided in decide-policy.
bool is_web_url(std::string_view url) {
  return url.starts_with("http:") || url.starts_with("https:") || url.starts_with("HTTP:") ||
         url.starts_with("HTTPS:");
}

bool refused(ViewHooks& hooks, const std::string& url) {
  if (!hooks.navigation) return false;
  return hooks.navigation(url) == NavigationDecision::Refuse;
}

std::string request_url(WebKitURIRequest* request) {
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

bool decide_navigation(ViewHooks& hooks, WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string url = request_url(webkit_navigation_action_get_request(action));
  if (is_web_url(url)) return false;  // decided at the response (see above)
  if (refused(hooks, url)) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  return false;
}

bool decide_new_window(ViewHooks& hooks, WebKitPolicyDecision* decision) {
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(navigation);
  std::string url = request_url(webkit_navigation_action_get_request(action));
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
  // Normally decided when the load started or was redirected; this catches any other way in.
  if (!is_web_url(url) || url == hooks.main_load_decided) return false;
  hooks.main_load_decided = url;
  hooks.main_load_refused = refused(hooks, url);
  if (hooks.main_load_refused) {
    webkit_policy_decision_ignore(decision);
    return true;
  }
  return false;
}

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  auto hooks = view_hooks(view);
  if (!hooks) return FALSE;
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      return decide_navigation(*hooks, decision);
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      return decide_new_window(*hooks, decision);
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
      return decide_response(*hooks, decision);
  }
  return FALSE;
}

// window.open never passes decide-policy; it arrives here. No window is ever supplied, so an
// allowed request opens nothing on this platform (WebView2 would open its own popup).
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  auto hooks = view_hooks(view);
  if (!hooks) return nullptr;
  std::string url = request_url(webkit_navigation_action_get_request(action));
  if (!hooks->new_window_already_decided.empty() && hooks->new_window_already_decided == url) {
    hooks->new_window_already_decided.clear();
    return nullptr;
  }
  hooks->new_window_already_decided.clear();
  if (hooks->new_window) hooks->new_window(url, WindowFeatures{});
  return nullptr;
}

// A main-frame web load that fails (no network, unknown host, or stopped because it was
// refused) keeps the current page, without the engine's error page when it was refused.
gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError*,
                        gpointer) {
  auto hooks = view_hooks(view);
  if (!hooks || failing_uri == nullptr) return FALSE;
  std::string url = failing_uri;
  if (url == hooks->main_load_decided) return hooks->main_load_refused ? TRUE : FALSE;
  if (!is_web_url(url)) return FALSE;
  hooks->main_load_decided = url;
  hooks->main_load_refused = refused(*hooks, url);
  return hooks->main_load_refused ? TRUE : FALSE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_REDIRECTED) return;
  auto hooks = view_hooks(view);
  if (!hooks) return;
  // The view's URI is the one being loaded now: the request, then each redirect target.
  const char* uri = webkit_web_view_get_uri(view);
  std::string url = uri != nullptr ? uri : "";
  hooks->main_load_decided = url;
  hooks->main_load_refused = false;
  if (!is_web_url(url)) return;  // decided in decide-policy
  hooks->main_load_refused = refused(*hooks, url);
  if (hooks->main_load_refused) webkit_web_view_stop_loading(view);
}

}  // namespace

void connect_navigation_policy(WebKitWebView* view) {
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(on_load_failed), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
}

}  // namespace vorna::shell::gtk
