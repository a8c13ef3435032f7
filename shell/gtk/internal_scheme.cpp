#include "shell/gtk/internal_scheme.h"

#include <libsoup/soup.h>

#include <strings.h>
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/main_thread.h"
#include "shell/gtk/view_hooks.h"

namespace vorna::shell::gtk {
namespace {

// A request waiting for its answer. The engine may drop the request (view closed, load
// cancelled) long before the worker pool answers, so it is kept alive by a reference of our
// own and finished at most once; an unanswered request is failed when the last holder goes.
class PendingRequest {
 public:
  explicit PendingRequest(WebKitURISchemeRequest* request)
      : request_(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))) {}
  ~PendingRequest() {
    if (!finished_) fail("the request was not answered");
    g_object_unref(request_);
  }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;

  void respond(const HttpResponse& response) {
    if (finished_) return;
    finished_ = true;
    GInputStream* body =
        g_memory_input_stream_new_from_data(g_memdup2(response.body.data(), response.body.size()),
                                            static_cast<gssize>(response.body.size()), g_free);
    WebKitURISchemeResponse* reply =
        webkit_uri_scheme_response_new(body, static_cast<gint64>(response.body.size()));
    g_object_unref(body);
    webkit_uri_scheme_response_set_status(reply, static_cast<guint>(response.status),
                                          response.reason.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : response.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
      if (strcasecmp(name.c_str(), "Content-Type") == 0) {
        webkit_uri_scheme_response_set_content_type(reply, value.c_str());
      }
    }
    webkit_uri_scheme_response_set_http_headers(reply, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request_, reply);
    g_object_unref(reply);
  }

  void fail(const char* reason) {
    if (finished_) return;
    finished_ = true;
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, reason);
    webkit_uri_scheme_request_finish_error(request_, error);
    g_error_free(error);
  }

 private:
  WebKitURISchemeRequest* request_;
  bool finished_ = false;
};

std::vector<Header> request_headers(WebKitURISchemeRequest* request) {
  std::vector<Header> headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (soup_headers == nullptr) return headers;
  SoupMessageHeadersIter iter;
  soup_message_headers_iter_init(&iter, soup_headers);
  const char* name = nullptr;
  const char* value = nullptr;
  while (soup_message_headers_iter_next(&iter, &name, &value)) headers.emplace_back(name, value);
  return headers;
}

void on_request(WebKitURISchemeRequest* request, gpointer) {
  // The holder may end up on a worker thread; the engine object is only released on the
  // main thread.
  std::shared_ptr<PendingRequest> pending(
      new PendingRequest(request), [](PendingRequest* p) { on_main_thread([p] { delete p; }); });
  auto hooks = view_hooks(webkit_uri_scheme_request_get_web_view(request));
  if (!hooks || !hooks->internal_request) {
    pending->fail("no page server for this view");
    return;
  }
  HttpRequest http;
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  http.method = method != nullptr ? method : "GET";
  http.url = webkit_uri_scheme_request_get_uri(request);
  http.headers = request_headers(request);
  // The page server answers from the URL alone, so the body stream is not read.
  hooks->internal_request(std::move(http), [pending](HttpResponse response) {
    on_main_thread([pending, response = std::move(response)] { pending->respond(response); });
  });
}

}  // namespace

void register_internal_scheme(WebKitWebContext* context, const char* scheme) {
  webkit_web_context_register_uri_scheme(context, scheme, on_request, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

}  // namespace vorna::shell::gtk
