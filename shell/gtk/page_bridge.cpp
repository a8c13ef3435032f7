#include "shell/gtk/page_bridge.h"

#include <jsc/jsc.h>

#include <optional>
#include <random>
#include <utility>

#include "shell/gtk/main_thread.h"

namespace vorna::shell::gtk {
namespace {

// A message waiting for its answer. The page may be gone when the answer comes; the reply
// object is kept alive until then and answered at most once.
class PendingReply {
 public:
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))) {}
  ~PendingReply() {
    if (!answered_) answer(Error{"the request was not answered"});
    webkit_script_message_reply_unref(reply_);
    g_object_unref(context_);
  }
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  void answer(const Result<std::string>& result) {
    if (answered_) return;
    answered_ = true;
    if (!result.ok()) {
      webkit_script_message_reply_return_error_message(reply_, result.message().c_str());
      return;
    }
    JSCValue* value = jsc_value_new_from_json(context_, result.value().c_str());
    if (value == nullptr) {
      webkit_script_message_reply_return_error_message(reply_, "invalid reply");
      return;
    }
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
  }

 private:
  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  bool answered_ = false;
};

std::string take_string(char* text) {
  std::string result = text != nullptr ? text : "";
  g_free(text);
  return result;
}

// The command as text: a string as sent, anything else as its JSON text (or its string
// form where it has no JSON), so a hostile page can send no value the channel cannot name.
std::string command_text(JSCValue* command) {
  if (jsc_value_is_string(command)) return take_string(jsc_value_to_string(command));
  char* json = jsc_value_to_json(command, 0);
  if (json != nullptr) return take_string(json);
  return take_string(jsc_value_to_string(command));
}

std::string args_json(JSCValue* args) {
  if (jsc_value_is_undefined(args)) return "{}";
  char* json = jsc_value_to_json(args, 0);
  return json != nullptr ? take_string(json) : "null";
}

struct BridgeData {
  std::shared_ptr<ViewHooks> hooks;
  std::string secret;
};

bool signed_with(JSCValue* message, const std::string& secret) {
  if (!jsc_value_object_has_property(message, "key")) return false;
  JSCValue* key = jsc_value_object_get_property(message, "key");
  bool match = jsc_value_is_string(key) && take_string(jsc_value_to_string(key)) == secret;
  g_object_unref(key);
  return match;
}

std::optional<std::string> string_property(JSCValue* message, const char* name) {
  if (!jsc_value_object_has_property(message, name)) return std::nullopt;
  JSCValue* value = jsc_value_object_get_property(message, name);
  std::optional<std::string> text;
  if (jsc_value_is_string(value)) text = take_string(jsc_value_to_string(value));
  g_object_unref(value);
  return text;
}

// The address of the document whose bridge sent the message, as the bridge read it when that
// document started. The view's current address is no witness: while a navigation is under
// way it already names the next document.
std::optional<std::string> sender_url(JSCValue* message) {
  return string_property(message, "url");
}

// The top document's script asks about a link click that leaves its site, before the engine
// starts that navigation: a navigation the engine starts gives up every request the page still
// has in flight, and its request reaches the server before any later verdict. The answer is
// the window's navigation policy (which sends a refused address to the system): true lets the
// page go there. Only the top document's script holds the key; frames cannot ask.
void answer_link(ViewHooks& hooks, const std::string& link, PendingReply& pending) {
  const bool allowed = !hooks.navigation || hooks.navigation(link) == NavigationDecision::Allow;
  pending.answer(std::string(allowed ? "true" : "false"));
}

void delete_bridge_data(gpointer data, GClosure*) {
  delete static_cast<BridgeData*>(data);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* bridge = static_cast<BridgeData*>(data);
  auto hooks = bridge->hooks;
  std::shared_ptr<PendingReply> pending(new PendingReply(reply, jsc_value_get_context(message)),
                                        [](PendingReply* p) { on_main_thread([p] { delete p; }); });
  if (!jsc_value_is_object(message) || !signed_with(message, bridge->secret)) {
    pending->answer(Error{"invalid request"});
    return TRUE;
  }
  if (auto link = string_property(message, "link")) {
    if (hooks->view == nullptr) {
      pending->answer(Error{"the window is closing"});
    } else {
      answer_link(*hooks, *link, *pending);
    }
    return TRUE;
  }
  if (!jsc_value_object_has_property(message, "cmd")) {
    pending->answer(Error{"invalid request"});
    return TRUE;
  }
  std::optional<std::string> page_url = sender_url(message);
  if (!page_url) {
    pending->answer(Error{"invalid request"});
    return TRUE;
  }
  JSCValue* command = jsc_value_object_get_property(message, "cmd");
  JSCValue* args = jsc_value_object_get_property(message, "args");
  std::string command_string = command_text(command);
  std::string args_string = args_json(args);
  g_object_unref(command);
  g_object_unref(args);
  // An exception left by a failed conversion must not leak into the next message.
  jsc_context_clear_exception(jsc_value_get_context(message));
  if (!hooks->page_request || hooks->view == nullptr) {
    pending->answer(Error{"the window is closing"});
    return TRUE;
  }
  hooks->page_request(
      std::move(command_string), std::move(args_string), std::move(*page_url),
      [pending](Result<std::string> result) {
        on_main_thread([pending, result = std::move(result)] { pending->answer(result); });
      });
  return TRUE;
}

}  // namespace

std::string new_bridge_secret() {
  std::random_device random;  // the system's entropy source on Linux
  std::string secret;
  static constexpr char HEX[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) {
    unsigned value = random();
    for (int nibble = 0; nibble < 8; ++nibble) secret += HEX[(value >> (nibble * 4)) & 0xf];
  }
  return secret;
}

std::string page_bridge_script(const std::string& secret) {
  // Captures postMessage before page scripts run, so a page cannot swap the channel out
  // from under the link-click script. The object is plumbing: hidden from enumeration,
  // and neither replaceable nor removable. The secret lives only in this closure, with the
  // address of the document it was made for, which every message names as its sender.
  static const std::string script = R"JS((function (key) {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.vornaIpc;
  if (!handler || Object.prototype.hasOwnProperty.call(window, '__vornaIpc')) return;
  var post = handler.postMessage.bind(handler);
  var url = String(document.URL);
  var invoke = function (command, args) {
    try {
      return Promise.resolve(post({ cmd: command, args: args === undefined ? {} : args, key: key,
                                    url: url }));
    } catch (error) {
      return Promise.reject(error);
    }
  };
  Object.defineProperty(window, '__vornaIpc', {
    value: Object.freeze(Object.create(null, {
      invoke: { value: invoke, enumerable: false, writable: false, configurable: false }
    })),
    enumerable: false,
    writable: false,
    configurable: false
  });
  // A plain click on a link that leaves this document's site for the web, mail, phone or a
  // messenger is put to the host before the engine starts the navigation (which would give up
  // the page's requests in flight). Clicks the page handled itself, with a modifier, or for
  // another window or frame are left alone; the host's answer true lets the page go there.
  var outward = ['http:', 'https:', 'mailto:', 'tel:', 'whatsapp:', 'tg:'];
  var leaves = function (to) {
    return outward.indexOf(to.protocol) !== -1 &&
        !(to.protocol === location.protocol && to.host === location.host);
  };
  // The address the host just let through, so that its own navigate event passes.
  var passing = null;
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.ctrlKey || event.shiftKey ||
        event.metaKey || event.altKey) return;
    var anchor = null;
    var path = event.composedPath();
    for (var i = 0; i < path.length; i++) {
      var name = path[i].nodeName;
      if (typeof name === 'string' && (name.toUpperCase() === 'A' || name.toUpperCase() === 'AREA')) {
        anchor = path[i];
        break;
      }
    }
    if (!anchor || anchor.hasAttribute('download')) return;
    var href = anchor.getAttribute('href');
    if (href === null) href = anchor.getAttribute('xlink:href');
    if (href === null) return;
    var target = anchor.getAttribute('target');
    if (target && ['_self', '_top', '_parent'].indexOf(target.toLowerCase()) === -1) return;
    var to;
    try {
      to = new URL(href, document.baseURI);
    } catch (error) {
      return;
    }
    if (!leaves(to)) return;
    event.preventDefault();
    var address = to.href;
    post({ link: address, key: key, url: url }).then(function (allowed) {
      if (allowed !== true) return;
      passing = address;
      location.assign(address);
    }, function () {});
  });
  // A navigation the page starts by script (location.href = ..., a GET form) is put to the
  // host the same way, where the engine has the Navigation API: its navigate event comes
  // before the engine starts the navigation and can be cancelled. Downloads, form posts (which
  // could not be sent again as they were) and what the event does not cover are judged at the
  // main frame's response, as before.
  var navigation = window.navigation;
  if (!navigation || typeof navigation.addEventListener !== 'function') return;
  navigation.addEventListener('navigate', function (event) {
    var destination = event.destination;
    if (passing !== null && destination.url === passing) {
      passing = null;
      return;
    }
    if (!event.cancelable || event.defaultPrevented || destination.sameDocument ||
        event.downloadRequest !== null || event.formData !== null) return;
    var to;
    try {
      to = new URL(destination.url);
    } catch (error) {
      return;
    }
    if (!leaves(to)) return;
    event.preventDefault();
    var address = to.href;
    var replace = event.navigationType === 'replace';
    post({ link: address, key: key, url: url }).then(function (allowed) {
      if (allowed !== true) return;
      passing = address;
      if (replace) location.replace(address); else location.assign(address);
    }, function () {});
  });
})()JS";
  return script + "'" + secret + "');";
}

bool connect_page_bridge(WebKitUserContentManager* manager, std::shared_ptr<ViewHooks> hooks,
                         std::string secret) {
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(
          manager, PAGE_BRIDGE_HANDLER, nullptr)) {
    return false;
  }
  std::string signal = std::string("script-message-with-reply-received::") + PAGE_BRIDGE_HANDLER;
  g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message),
                        new BridgeData{std::move(hooks), std::move(secret)}, delete_bridge_data,
                        GConnectFlags{});
  return true;
}

}  // namespace vorna::shell::gtk
