// The little HTTP/1.1 the preview server speaks.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/pages/page_server.h"

namespace vorna::pages_preview {

struct RequestHead {
  std::string method;
  std::string target;  // as sent, e.g. "/offline.js?x"
  std::size_t content_length = 0;
};

// Parses the request line and Content-Length of a head that ends with an empty line; nullopt
// when the request line is malformed.
std::optional<RequestHead> parse_request_head(std::string_view head);

// Status line, the page server's headers, Content-Length and "Connection: close", then the body
// unless `include_body` is false (HEAD).
std::string format_response(const pages::Response& response, bool include_body);

}  // namespace vorna::pages_preview
