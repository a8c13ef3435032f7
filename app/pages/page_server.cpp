/*
 * Turns a request URL into a response: the URL becomes a path, the path a table asset, and an HTML
 * asset passes through the nonce steps when a policy is configured. Both nonce steps work on the
 * same page text and the same parsed policy, so the policy is serialized only after them. Nothing
 * is kept between calls; randomness comes from the caller's source.
 */
#include "app/pages/page_server.h"

#include "app/pages/content_security_policy.h"
#include "app/pages/content_type.h"
#include "app/pages/request_path.h"
#include "base/utf8.h"

namespace vorna::pages {

PreparedHtml prepare_html(std::string_view page, std::string_view content_security_policy,
                          std::span<const std::string> global_script_hashes,
                          std::span<const std::string> page_script_hashes, RandomSource random) {
  // The nonce steps work on this copy, so the table's bytes keep their placeholders for the next
  // request.
  PreparedHtml prepared{vorna::utf8_with_replacements(page), {}};
  Policy policy = parse_policy(content_security_policy);

  std::vector<std::string> script_digests;
  script_digests.reserve(global_script_hashes.size() + page_script_hashes.size());
  script_digests.insert(script_digests.end(), global_script_hashes.begin(),
                        global_script_hashes.end());
  script_digests.insert(script_digests.end(), page_script_hashes.begin(), page_script_hashes.end());

  apply_nonce_step(prepared.text, kScriptNoncePlaceholder, policy, "script-src", script_digests,
                   random);
  apply_nonce_step(prepared.text, kStyleNoncePlaceholder, policy, "style-src", {}, random);
  prepared.policy = serialize_policy(policy);
  return prepared;
}

Response serve_builtin_page(std::string_view request_url, std::string_view window_origin,
                            std::string_view internal_origin, const BuiltinPageTable& table,
                            std::string_view content_security_policy, RandomSource random) {
  Response response;
  // Set before the lookup so that the 404 answer carries it too.
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(window_origin));

  std::string request_path = request_path_of(request_url, internal_origin);
  ResolvedAsset asset = resolve_asset(request_path, table);
  // Every key built by asset_key_of starts with "/", so an empty one can only mean that no
  // candidate matched.
  if (asset.key.empty()) {
    response.status = 404;
    response.reason = "Not Found";
    return response;
  }

  response.status = 200;
  response.reason = "OK";
  // The matched key decides, not the request path: "about" may be answered by "/about.html", and
  // an unknown path by "/index.html".
  bool is_html = asset.key.ends_with(".html");
  if (is_html && !content_security_policy.empty()) {
    // Stays empty for a page without an entry; the global digests are still passed on.
    std::span<const std::string> page_script_hashes;
    if (auto found = table.inline_script_hashes.find(asset.key);
        found != table.inline_script_hashes.end()) {
      page_script_hashes = found->second;
    }
    PreparedHtml prepared = prepare_html(asset.bytes, content_security_policy,
                                         table.global_script_hashes, page_script_hashes, random);
    response.body = std::move(prepared.text);
    // The type depends on the finished body as well as the path, so the body must be in place
    // first.
    response.headers.emplace_back("Content-Type",
                                  std::string(content_type_for(request_path, response.body)));
    response.headers.emplace_back("Content-Security-Policy", std::move(prepared.policy));
  } else {
    response.body = std::string(asset.bytes);
    response.headers.emplace_back("Content-Type",
                                  std::string(content_type_for(request_path, response.body)));
  }
  return response;
}

}  // namespace vorna::pages
