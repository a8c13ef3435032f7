// Where a window starts and which origin its internal-origin requests are answered for.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/window_config.h"

namespace vorna::shell {

// The absolute URL a web view loads first. External and CustomScheme URLs are taken as given;
// a built-in page is resolved against the internal origin ("offline.js" ->
// "<internal_origin>/offline.js"); an index page opens at its folder ("index.html" and the empty
// path give the origin's root "<internal_origin>/", "docs/index.html" gives ".../docs/").
// Fails when the result is not a valid absolute URL.
Result<std::string> resolve_start_url(const StartUrl& start, std::string_view internal_origin);

// scheme://host[:port] of an absolute URL, the port only when it is not the scheme's default.
// A URL of a non-special scheme with a host (vorna://localhost/...), whose origin the URL
// Standard calls opaque, still gets scheme://host[:port]. Fails when the URL has no host.
Result<std::string> origin_of(std::string_view url);

}  // namespace vorna::shell
