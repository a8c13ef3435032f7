// Answers the web view's requests to the internal origin from the built-in page table.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pages/builtin_page_table.h"
#include "app/pages/random_source.h"

namespace vorna::pages {

inline constexpr std::string_view kStyleNoncePlaceholder = "__PAGE_STYLE_NONCE__";
inline constexpr std::string_view kScriptNoncePlaceholder = "__PAGE_SCRIPT_NONCE__";

struct Response {
  int status = 200;
  std::string reason;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
};

// The answer to one request. Only the URL matters: method, headers and body of the request are
// ignored. `internal_origin` is the origin the pages are served from ("http://vorna.localhost",
// "vorna://localhost"); `window_origin` goes into Access-Control-Allow-Origin;
// `content_security_policy` is the configured policy, empty for none (HTML is then sent as stored
// and without a policy header). Pure: safe to call from any thread at once.
//
// Every URL is answered with an asset ("/index.html" when nothing else matches); only a table
// without "/index.html" can produce 404 "Not Found".
Response serve_builtin_page(std::string_view request_url, std::string_view window_origin,
                            std::string_view internal_origin, const BuiltinPageTable& table,
                            std::string_view content_security_policy, RandomSource random);

struct PreparedHtml {
  std::string text;    // the page with fresh nonces in place of the placeholders
  std::string policy;  // the Content-Security-Policy header value
};

// The HTML step alone: `page` read as UTF-8, the policy parsed, the script nonce step (global then
// per-page digests) and the style nonce step applied, the policy serialized.
PreparedHtml prepare_html(std::string_view page, std::string_view content_security_policy,
                          std::span<const std::string> global_script_hashes,
                          std::span<const std::string> page_script_hashes, RandomSource random);

}  // namespace vorna::pages
