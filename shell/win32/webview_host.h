// The shell's side of one web view, independent of the engine: the handlers of the web view's
// description (WebViewSpec) applied to the engine's events, the internal-origin requests, the
// page-side bridge and its message protocol. The WebView2 engine and the test engine both drive it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/core/backend.h"

namespace vorna::shell::win32 {

class WebViewEngine;

// What the web view asks of the window around it.
struct WindowRequests {
  // window.close() of a page that script opened.
  std::function<void()> close;
  // The page's title changed.
  std::function<void(const std::string& title)> title_changed;
  // A new window the policy allowed: the window is made around `engine`, which supplies the
  // engine's new web view. False when no window was made.
  std::function<bool(std::unique_ptr<WebViewEngine> engine, const WindowFeatures& features)>
      open_popup;
};

// Defines window.__vornaIpc.invoke(command, args) -> Promise before page scripts run:
// non-enumerable, read-only, non-configurable. Requests go out through
// chrome.webview.postMessage as {__vornaIpc: id, cmd, args}; the host answers with a web
// message {__vornaIpcReply: id, value} or {__vornaIpcReply: id, error}.
const std::string& page_bridge_script();

class WebViewHost {
 public:
  explicit WebViewHost(WebViewSpec view_spec);

  const WebViewSpec& view_spec() const { return view_spec_; }

  // Set by the window before the engine is created.
  WindowRequests& window_requests() { return window_requests_; }

  // The bridge first, then the description's scripts in their order.
  std::vector<std::string> document_start_scripts() const;

  // A top-level navigation is starting: false cancels it.
  bool allow_navigation(const std::string& url) const;

  // The page asks for a new window: true marks the request handled, so no window opens.
  bool handle_new_window(const std::string& url, WindowFeatures features) const;

  // True for URLs of the internal origin, whose requests go to answer_internal_request.
  static bool is_internal_url(const std::string& url);

  // Answers a request to the internal origin; respond runs once, on the main thread.
  void answer_internal_request(HttpRequest request, std::function<void(HttpResponse)> respond);

  // A web message from the page (its JSON text) sent by the document at source_url. A bridge
  // request goes to the page->host channel; post_reply receives the JSON text of the answer.
  // Anything else is dropped.
  void receive_web_message(const std::string& json, const std::string& source_url,
                           std::function<void(std::string json)> post_reply);

 private:
  WebViewSpec view_spec_;
  WindowRequests window_requests_;
};

}  // namespace vorna::shell::win32
