/*
 * Checks what the web view host decides and answers, by calling it directly with plain strings and
 * hand-made handlers. The first tests turn a window entry into engine settings and browser
 * arguments, and test runtime versions and URLs against fixed tables. The later ones build a host
 * from a spec whose callbacks record what they receive, then feed it navigations, internal
 * requests and page messages. Page messages are JSON objects carrying a request number in
 * "__vornaIpc", and a reply repeats that number in "__vornaIpcReply". The callbacks here answer
 * before they return, so results can be checked right after each call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "shell/win32/engine_settings.h"
#include "shell/win32/webview_host.h"

namespace vorna::shell::win32 {
namespace {

// The common starting point: a test changes only the fields it is about, so a differing result
// comes from those. Fields not set here keep the defaults of WindowConfigEntry, and the expected
// settings depend on them.
WindowConfigEntry shipped_entry() {
  WindowConfigEntry entry;
  entry.label = "main";
  entry.auto_create = false;
  entry.title = "VORNA";
  return entry;
}

TEST(EngineSettingsTest, ShippedEntryGivesTheSettingsTable) {
  const EngineSettings settings = engine_settings(shipped_entry());
  EXPECT_TRUE(settings.scripts);
  EXPECT_TRUE(settings.web_messages);
  EXPECT_FALSE(settings.status_bar);
  EXPECT_FALSE(settings.dev_tools);
  EXPECT_TRUE(settings.default_context_menus);
  EXPECT_FALSE(settings.zoom_control);
  EXPECT_FALSE(settings.pinch_zoom);
  EXPECT_FALSE(settings.swipe_navigation);
  EXPECT_TRUE(settings.non_client_regions);
}

// One flag of the entry drives two settings, while javascript_disabled arrives inverted as
// scripts. Swipe navigation must stay off, as it does not follow the zoom flag.
TEST(EngineSettingsTest, ZoomHotKeysDriveZoomAndPinchTogether) {
  WindowConfigEntry entry = shipped_entry();
  entry.zoom_hotkeys_enabled = true;
  entry.javascript_disabled = true;
  const EngineSettings settings = engine_settings(entry);
  EXPECT_TRUE(settings.zoom_control);
  EXPECT_TRUE(settings.pinch_zoom);
  EXPECT_FALSE(settings.scripts);
  EXPECT_FALSE(settings.swipe_navigation);
}

TEST(BrowserArgumentsTest, ComposedFromTheFixedPiecesAndTheProxy) {
  // The two literals join into one string, so the space at the end of the first is what separates
  // the switches.
  const std::string fixed =
      "--disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection "
      "--autoplay-policy=no-user-gesture-required";
  struct Case {
    std::optional<std::string> proxy;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {std::nullopt, fixed},
      {"http://proxy.example:3128", fixed + " --proxy-server=http://proxy.example:3128"},
      {"socks5://10.0.0.1:1080/", fixed + " --proxy-server=socks5://10.0.0.1:1080"},
      {"ftp://proxy.example:21", fixed},
      {"http://evil --no-sandbox", fixed},
  };
  for (const auto& c : cases) {
    WindowConfigEntry entry = shipped_entry();
    entry.proxy_url = c.proxy;
    EXPECT_EQ(browser_arguments(entry), c.expected) << c.proxy.value_or("(none)");
  }
}

// The entry's own string is taken whole: neither the fixed pieces nor the proxy, though set here,
// are added to it.
TEST(BrowserArgumentsTest, AnOwnCompleteStringReplacesTheComposedOne) {
  WindowConfigEntry entry = shipped_entry();
  entry.additional_browser_args = "--lang=id";
  entry.proxy_url = "http://proxy.example:3128";
  EXPECT_EQ(browser_arguments(entry), "--lang=id");
}

TEST(RuntimeVersionTest, AcceptsOnlyRuntimesFromTheMinimumOn) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"86.0.616.0", true},    {"86.0.616.1", true},
      {"120.0.2210.91", true}, {"120.0.2210.91 beta", true},
      {"86.0.615.999", false}, {"85.99.9999.9999", false},
      {"86.0.616", false},     {"", false},
      {"abc", false},          {"86.0.616.0x", false},
      {"9.0.0.0", false},      {"100.0.0.0", true},
  };
  for (const auto& [version, supported] : cases) {
    EXPECT_EQ(runtime_version_supported(version), supported) << version;
  }
}

// Starting with the internal origin is not enough: after the host the URL must end or go on with
// "/" or "?". A longer host name, a port or another scheme makes it external.
TEST(WebViewHostTest, InternalUrlsAreThoseOfTheInternalHostOnly) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://vorna.localhost", true},
      {"http://vorna.localhost/", true},
      {"http://vorna.localhost/offline.js?v=1", true},
      {"http://vorna.localhost?x", true},
      {"http://vorna.localhost.example/", false},
      {"http://vorna.localhost:8080/", false},
      {"https://vorna.localhost/", false},
      {"http://localhost/", false},
  };
  for (const auto& [url, internal] : cases) {
    EXPECT_EQ(WebViewHost::is_internal_url(url), internal) << url;
  }
}

TEST(WebViewHostTest, HandlersDecideNavigationsAndNewWindows) {
  WebViewSpec view_spec;
  // The handlers hold this by reference, so it is declared before the host and outlives it.
  std::vector<std::string> seen;
  view_spec.navigation = [&](const std::string& url) {
    seen.push_back(url);
    return url == "https://app.example/" ? NavigationDecision::Allow : NavigationDecision::Refuse;
  };
  view_spec.new_window = [&](const std::string& url, WindowFeatures features) {
    // The suffix proves that the window features reached the handler along with the URL.
    seen.push_back(url + (features.size ? " sized" : ""));
    return NewWindowResponse::Deny;
  };
  WebViewHost host(std::move(view_spec));
  EXPECT_TRUE(host.allow_navigation("https://app.example/"));
  EXPECT_FALSE(host.allow_navigation("https://elsewhere.example/"));
  WindowFeatures features;
  features.size = PhysicalSize{300, 200};
  // True means the request was dealt with, not that a window opened: the handler answered Deny.
  EXPECT_TRUE(host.handle_new_window("https://popup.example/", features));
  EXPECT_EQ(seen, (std::vector<std::string>{"https://app.example/", "https://elsewhere.example/",
                                            "https://popup.example/ sized"}));

  // Without handlers, navigation is allowed and a new window is reported as not handled.
  const WebViewSpec empty;
  WebViewHost defaults(empty);
  EXPECT_TRUE(defaults.allow_navigation("https://anything.example/"));
  EXPECT_FALSE(defaults.handle_new_window("https://anything.example/", {}));
}

TEST(WebViewHostTest, TheBridgeRunsBeforeTheOtherDocumentStartScripts) {
  WebViewSpec view_spec;
  view_spec.document_start_scripts = {"first();", "second();"};
  WebViewHost host(std::move(view_spec));
  EXPECT_EQ(host.document_start_scripts(),
            (std::vector<std::string>{page_bridge_script(), "first();", "second();"}));
  EXPECT_NE(page_bridge_script().find("chrome.webview"), std::string::npos);
  EXPECT_NE(page_bridge_script().find("enumerable: false"), std::string::npos);
}

WebViewSpec empty_view_spec() {
  WebViewSpec view_spec;
  view_spec.config.label = "main";
  return view_spec;
}

TEST(WebViewHostTest, InternalRequestsGoToThePageServerOrGet404) {
  WebViewSpec view_spec;
  // Only the body is filled in, so the 200 expected below needs no status from the handler.
  view_spec.internal_request = [](HttpRequest request, std::function<void(HttpResponse)> respond) {
    HttpResponse response;
    response.body = request.method + " " + request.url;
    respond(response);
  };
  WebViewHost host(std::move(view_spec));
  std::optional<HttpResponse> answer;
  host.answer_internal_request({"GET", "http://vorna.localhost/", {}, {}},
                               [&](HttpResponse response) { answer = response; });
  // Stops the test here if no answer came, as the next lines dereference the optional.
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  EXPECT_EQ(answer->body, "GET http://vorna.localhost/");

  WebViewHost without(empty_view_spec());
  // Clears the first answer, so that it cannot pass for one from the second host.
  answer.reset();
  without.answer_internal_request({"GET", "http://vorna.localhost/", {}, {}},
                                  [&](HttpResponse response) { answer = response; });
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 404);
}

// The page side of the protocol: what reaches page_request and what goes back to the page.
struct Exchange {
  std::string command;
  std::string args;
  std::string page_url;
  // Tells a message that never reached the handler from one that did; the strings above keep only
  // the latest request.
  int requests = 0;
  std::vector<std::string> replies;
};

// The handler keeps a reference to the exchange, which must outlive the returned host, but its own
// copy of the answer.
WebViewHost host_answering(Exchange& exchange, Result<std::string> answer) {
  WebViewSpec view_spec;
  view_spec.page_request = [&exchange, answer](std::string command, std::string args,
                                               std::string page_url,
                                               std::function<void(Result<std::string>)> reply) {
    exchange.command = std::move(command);
    exchange.args = std::move(args);
    exchange.page_url = std::move(page_url);
    ++exchange.requests;
    reply(answer);
  };
  return WebViewHost(std::move(view_spec));
}

TEST(WebViewHostTest, ARefusalRejectsThePagesCallWithItsText) {
  Exchange exchange;
  WebViewHost host =
      host_answering(exchange, make_error("Command plugin:opener|open_url not allowed"));
  host.receive_web_message(
      R"({"__vornaIpc":3,"cmd":"plugin:opener|open_url","args":{"url":"https://x.example/"}})",
      "https://app.example/select", [&](std::string reply) { exchange.replies.push_back(reply); });
  EXPECT_EQ(exchange.command, "plugin:opener|open_url");
  EXPECT_EQ(exchange.args, R"({"url":"https://x.example/"})");
  EXPECT_EQ(exchange.page_url, "https://app.example/select");
  EXPECT_EQ(exchange.replies,
            (std::vector<std::string>{
                R"({"__vornaIpcReply":3,"error":"Command plugin:opener|open_url not allowed"})"}));
}

// The answer is embedded as JSON, not as a quoted string, so an object stays an object. Text that
// does not parse as JSON turns into an error reply.
TEST(WebViewHostTest, AnAnswerIsSentAsJsonValue) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"null", R"({"__vornaIpcReply":1,"value":null})"},
      {R"({"a":[1,2]})", R"({"__vornaIpcReply":1,"value":{"a":[1,2]}})"},
      {"not json", R"({"__vornaIpcReply":1,"error":"invalid reply"})"},
  };
  for (const auto& [answer, expected] : cases) {
    Exchange exchange;
    WebViewHost host = host_answering(exchange, answer);
    host.receive_web_message(R"({"__vornaIpc":1,"cmd":"x"})", "",
                             [&](std::string reply) { exchange.replies.push_back(reply); });
    // The message has no "args", and the handler then gets an empty object instead of an empty
    // string.
    EXPECT_EQ(exchange.args, "{}");
    EXPECT_EQ(exchange.replies, std::vector<std::string>{expected}) << answer;
  }
}

// The request number decides: without a numeric one there is no call to answer and the message is
// dropped; with one, a missing "cmd" is answered as invalid. A "cmd" that is not text still
// reaches the handler.
TEST(WebViewHostTest, MalformedMessagesAreDroppedOrAnsweredAsInvalid) {
  struct Case {
    std::string message;
    int requests;
    std::vector<std::string> replies;
  };
  const std::vector<Case> cases = {
      {"not json", 0, {}},
      {R"("a string")", 0, {}},
      {R"({"cmd":"x"})", 0, {}},
      {R"({"__vornaIpc":"1","cmd":"x"})", 0, {}},
      {R"({"__vornaIpc":2})", 0, {R"({"__vornaIpcReply":2,"error":"invalid request"})"}},
      {R"({"__vornaIpc":4,"cmd":{"not":"text"}})",
       1,
       {R"({"__vornaIpcReply":4,"error":"refused"})"}},
  };
  for (const auto& c : cases) {
    Exchange exchange;
    WebViewHost host = host_answering(exchange, make_error("refused"));
    host.receive_web_message(c.message, "",
                             [&](std::string reply) { exchange.replies.push_back(reply); });
    EXPECT_EQ(exchange.requests, c.requests) << c.message;
    EXPECT_EQ(exchange.replies, c.replies) << c.message;
  }
}

// A depth of 2 gives "args":[[]]. The enclosing object adds one more level, so 127 brackets make
// 128 levels in all.
std::string nested_args(std::size_t depth) {
  return R"({"__vornaIpc":7,"cmd":"plugin:x|y","args":)" + std::string(depth, '[') +
         std::string(depth, ']') + "}";
}

// The message as a whole cannot be used, yet number 7 is still recovered from its start, so the
// page's call is rejected instead of waiting for a reply. The handler must not run.
TEST(WebViewHostTest, MessagesTheReaderRejectsStillGetTheirRefusal) {
  const std::string invalid = R"({"__vornaIpcReply":7,"error":"invalid request"})";
  const std::vector<std::string> messages = {
      R"({"__vornaIpc":7,"cmd":"\ud800"})",                  // a lone surrogate
      R"({"__vornaIpc":7,"cmd":"plugin:x|y","args":{"a":)",  // cut off
      R"({"__vornaIpc":7,"cmd":"plugin:x|y"} trailing)",
      nested_args(100000),  // about 200 kB that the serializer would recurse through
      nested_args(128),
  };
  for (const auto& message : messages) {
    Exchange exchange;
    WebViewHost host = host_answering(exchange, make_error("refused"));
    host.receive_web_message(message, "",
                             [&](std::string reply) { exchange.replies.push_back(reply); });
    // Shortens the failure text, as one of the messages is about 200 kB.
    EXPECT_EQ(exchange.requests, 0) << message.substr(0, 80);
    EXPECT_EQ(exchange.replies, std::vector<std::string>{invalid}) << message.substr(0, 80);
  }
}

// The other side of the boundary: one bracket fewer than the 128 refused above, and the handler is
// called.
TEST(WebViewHostTest, NestingUpToTheLimitReachesTheChannel) {
  Exchange exchange;
  WebViewHost host = host_answering(exchange, make_error("refused"));
  host.receive_web_message(nested_args(127), "",
                           [&](std::string reply) { exchange.replies.push_back(reply); });
  EXPECT_EQ(exchange.requests, 1);
  EXPECT_EQ(exchange.replies,
            std::vector<std::string>{R"({"__vornaIpcReply":7,"error":"refused"})"});
}

// The counterpart of the recovered number: a lone surrogate ahead of the number, a negative number
// or a missing one leaves nothing to address a reply to.
TEST(WebViewHostTest, UnreadableMessagesWithoutARequestNumberAreDropped) {
  const std::vector<std::string> messages = {
      R"({"cmd":"\ud800","__vornaIpc":7})",
      R"({"__vornaIpc":-7,"cmd":"\ud800"})",
      R"({"__vornaIpc":)",
  };
  for (const auto& message : messages) {
    Exchange exchange;
    WebViewHost host = host_answering(exchange, make_error("refused"));
    host.receive_web_message(message, "",
                             [&](std::string reply) { exchange.replies.push_back(reply); });
    EXPECT_EQ(exchange.requests, 0) << message;
    EXPECT_TRUE(exchange.replies.empty()) << message;
  }
}

TEST(WebViewHostTest, ANonTextCommandArrivesAsItsJsonText) {
  Exchange exchange;
  WebViewHost host = host_answering(exchange, std::string("null"));
  host.receive_web_message(R"({"__vornaIpc":4,"cmd":{"not":"text"}})", "", [](std::string) {});
  EXPECT_EQ(exchange.command, R"({"not":"text"})");
}

TEST(WebViewHostTest, RefusalTextsWithInvalidUtf8StillReachThePage) {
  Exchange exchange;
  // The space after \xff matters: a hex escape takes every hex digit that follows, and "b" is one.
  WebViewHost host = host_answering(exchange, make_error(std::string("bad \xff byte")));
  host.receive_web_message(R"({"__vornaIpc":9,"cmd":"x"})", "",
                           [&](std::string reply) { exchange.replies.push_back(reply); });
  ASSERT_EQ(exchange.replies.size(), 1u);
  // The byte that is not UTF-8 becomes U+FFFD, the bytes EF BF BD, and the text around it is kept.
  // A raw literal could not hold these escapes.
  EXPECT_EQ(exchange.replies[0], "{\"__vornaIpcReply\":9,\"error\":\"bad \xef\xbf\xbd byte\"}");
}

}  // namespace
}  // namespace vorna::shell::win32
