// The content-security policy of built-in HTML pages: parsed from the configured text, extended
// with per-response nonces and the packed script digests, written back as a header value.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/pages/random_source.h"

namespace vorna::pages {

struct PolicyDirective {
  std::string name;
  std::vector<std::string> sources;
};

// Directives in the order they first appear.
using Policy = std::vector<PolicyDirective>;

// Split at ";", trim ASCII white space from each part, split the part at single blanks; the
// first token names the directive, the rest are its sources. A later directive of the same name
// replaces the earlier one. Parts that are empty after trimming name no directive.
Policy parse_policy(std::string_view text);

// "name src src; name src".
std::string serialize_policy(const Policy& policy);

// Replaces every `placeholder` in `page` from left to right by a fresh nonce (decimal text of one
// draw of `random`). If that made a nonce or `digests` is not empty, the directive `name` (created
// when missing) gains "'self'" unless it has it, then "'nonce-N'" per nonce, then the digests.
void apply_nonce_step(std::string& page, std::string_view placeholder, Policy& policy,
                      std::string_view name, std::span<const std::string> digests,
                      RandomSource random);

}  // namespace vorna::pages
