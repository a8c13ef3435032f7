/*
 * Connects one web view's events to the handlers in its view description and carries the page's
 * requests and their answers over web messages. The injected script numbers each call and keeps
 * its promise under that number; receive_web_message checks the text, takes out number, command
 * and arguments, and hands them to page_request, whose result returns through reply_text under the
 * same number. The depth check has to come before the parse that builds the message. Handlers that
 * are not set have fallbacks: navigation goes ahead, a new window counts as not handled, an
 * internal request gets 404 and a page request is refused.
 */
#include "shell/win32/webview_host.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "shell/win32/engine_settings.h"

namespace vorna::shell::win32 {
namespace {

using nlohmann::json;

HttpResponse plain_response(int status, std::string reason) {
  HttpResponse response;
  response.status = status;
  response.reason = std::move(reason);
  response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  return response;
}

// The result is itself JSON text and is embedded as a value, not as a quoted string: id 7 with the
// result [1,2] gives {"__vornaIpcReply":7,"value":[1,2]}. Text that does not parse turns into an
// error, so the page's promise is rejected instead of left pending.
std::string reply_text(const json& id, const Result<std::string>& result) {
  json reply = json::object();
  reply["__vornaIpcReply"] = id;
  if (!result.ok()) {
    reply["error"] = result.message();
  } else {
    json value = json::parse(result.value(), nullptr, false);
    if (value.is_discarded()) {
      reply["error"] = "invalid reply";
    } else {
      reply["value"] = std::move(value);
    }
  }
  // A refusal text may carry any bytes the page sent; never let the reply fail on them.
  return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Deeper than any request of a page needs. Deeper messages are refused before anything
// recurses on them: the serializer does, on the main thread's 1 MiB stack.
constexpr std::size_t MAX_MESSAGE_DEPTH = 128;

// Checks a message's syntax and nesting without building it, in constant stack space.
class MessageCheck final : public nlohmann::json_sax<json> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  // Objects and arrays share one counter. It is raised before the comparison, so 128 open levels
  // pass and the 129th returns false, which stops the parse.
  bool start_object(std::size_t) override { return ++depth_ <= MAX_MESSAGE_DEPTH; }
  bool key(string_t&) override { return true; }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override { return ++depth_ <= MAX_MESSAGE_DEPTH; }
  bool end_array() override {
    --depth_;
    return true;
  }
  // Returning false makes sax_parse report failure without an exception.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  std::size_t depth_ = 0;
};

bool readable_message(const std::string& text) {
  MessageCheck check;
  return json::sax_parse(text, &check);
}

// The bridge writes the request number first. A message the reader cannot take (a lone
// surrogate, cut-off text, nesting too deep) still names it there, so that the page's pending
// call gets its refusal instead of waiting for ever.
std::optional<json> leading_request_id(std::string_view text) {
  // Must match, byte for byte, how the object posted by the bridge script starts once it is JSON
  // text. Moving __vornaIpc from first place in the script would leave unreadable requests without
  // an answer.
  constexpr std::string_view PREFIX = R"({"__vornaIpc":)";
  if (!text.starts_with(PREFIX)) return std::nullopt;
  std::size_t end = PREFIX.size();
  std::int64_t id = 0;
  // Fifteen digits at most keep the number exact both in 64 bits and as a script number. With
  // sixteen digits the loop stops before the last one, and the check below then refuses the id
  // because a digit follows.
  while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - PREFIX.size() < 15) {
    id = id * 10 + (text[end] - '0');
    ++end;
  }
  // The number must be seen to end: {"__vornaIpc":12, gives 12, while text cut off right after 12
  // gives nothing, since more digits might have followed.
  if (end == PREFIX.size() || end >= text.size() || (text[end] != ',' && text[end] != '}'))
    return std::nullopt;
  return json(id);
}

}  // namespace

// The script does nothing where the web-message channel is missing or the bridge already exists,
// so a second run in the same document is harmless. A pending entry is deleted before its promise
// is settled, so a repeated reply finds no entry and is ignored. If posting throws, the entry is
// removed and the promise rejected at once.
const std::string& page_bridge_script() {
  // Captures postMessage and addEventListener before page scripts run, so a page cannot swap
  // the channel out from under the link-click script.
  static const std::string script = R"JS((function () {
  'use strict';
  var webview = window.chrome && window.chrome.webview;
  if (!webview || Object.prototype.hasOwnProperty.call(window, '__vornaIpc')) return;
  var post = webview.postMessage.bind(webview);
  var listen = webview.addEventListener.bind(webview);
  var pending = Object.create(null);
  var next = 1;
  listen('message', function (event) {
    var data = event.data;
    if (!data || typeof data !== 'object' || typeof data.__vornaIpcReply !== 'number') return;
    var entry = pending[data.__vornaIpcReply];
    if (!entry) return;
    delete pending[data.__vornaIpcReply];
    if (Object.prototype.hasOwnProperty.call(data, 'error')) entry.reject(data.error);
    else entry.resolve(data.value);
  });
  var invoke = function (command, args) {
    return new Promise(function (resolve, reject) {
      var id = next++;
      pending[id] = { resolve: resolve, reject: reject };
      try {
        post({ __vornaIpc: id, cmd: command, args: args === undefined ? {} : args });
      } catch (error) {
        delete pending[id];
        reject(error);
      }
    });
  };
  Object.defineProperty(window, '__vornaIpc', {
    value: Object.freeze(Object.create(null, {
      invoke: { value: invoke, enumerable: false, writable: false, configurable: false }
    })),
    enumerable: false,
    writable: false,
    configurable: false
  });
})();)JS";
  return script;
}

WebViewHost::WebViewHost(WebViewSpec view_spec) : view_spec_(std::move(view_spec)) {}

std::vector<std::string> WebViewHost::document_start_scripts() const {
  std::vector<std::string> scripts;
  scripts.reserve(view_spec_.document_start_scripts.size() + 1);
  scripts.push_back(page_bridge_script());
  for (const auto& script : view_spec_.document_start_scripts) scripts.push_back(script);
  return scripts;
}

bool WebViewHost::allow_navigation(const std::string& url) const {
  if (!view_spec_.navigation) return true;
  return view_spec_.navigation(url) == NavigationDecision::Allow;
}

// The result says "handled", not "allowed": Deny gives true, any other answer gives false.
bool WebViewHost::handle_new_window(const std::string& url, WindowFeatures features) const {
  if (!view_spec_.new_window) return false;
  return view_spec_.new_window(url, std::move(features)) == NewWindowResponse::Deny;
}

bool WebViewHost::is_internal_url(const std::string& url) {
  const std::string origin = INTERNAL_ORIGIN;
  // A plain prefix comparison, case included; the character after the prefix is checked next.
  if (url.size() < origin.size() || url.compare(0, origin.size(), origin) != 0) return false;
  // The host must end here: "http://vorna.localhost.example/" is somebody else's.
  return url.size() == origin.size() || url[origin.size()] == '/' || url[origin.size()] == '?' ||
         url[origin.size()] == '#';
}

void WebViewHost::answer_internal_request(HttpRequest request,
                                          std::function<void(HttpResponse)> respond) {
  if (!view_spec_.internal_request) {
    respond(plain_response(404, "Not Found"));
    return;
  }
  view_spec_.internal_request(std::move(request), std::move(respond));
}

void WebViewHost::receive_web_message(const std::string& text, const std::string& source_url,
                                      std::function<void(std::string json)> post_reply) {
  if (!readable_message(text)) {
    if (auto request_id = leading_request_id(text)) {
      post_reply(reply_text(*request_id, make_error("invalid request")));
    }
    return;
  }
  const json message = json::parse(text, nullptr, false);
  if (!message.is_object()) return;
  const auto id = message.find("__vornaIpc");
  // Without a whole number there is no promise to answer, so such a message is dropped without a
  // reply.
  if (id == message.end() || !id->is_number_integer()) return;
  // A copy, because the answer may come after this function has returned and message is gone.
  const json request_id = *id;
  const auto command = message.find("cmd");
  if (command == message.end()) {
    post_reply(reply_text(request_id, make_error("invalid request")));
    return;
  }
  const auto dump = [](const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // A string command is passed without its quotes, anything else as its JSON text, so "5" and 5
  // both reach the handler as 5.
  std::string command_text = command->is_string() ? command->get<std::string>() : dump(*command);
  const auto args = message.find("args");
  // Missing arguments become an empty object; an explicit null stays null.
  std::string args_json = args == message.end() ? "{}" : dump(*args);
  if (!view_spec_.page_request) {
    post_reply(reply_text(request_id, make_error("the window is closing")));
    return;
  }
  view_spec_.page_request(
      std::move(command_text), std::move(args_json), source_url,
      [request_id, post_reply = std::move(post_reply)](Result<std::string> result) {
        post_reply(reply_text(request_id, result));
      });
}

}  // namespace vorna::shell::win32
