// The common shape of URL, read by a short route instead of the basic URL parser's state
// machine: a special scheme other than "file", "//", a host, an optional port, a path, a query
// and a fragment, with no userinfo, backslash, bracket or dot segment. Such a URL comes out
// the same either way: the route uses the parser's own host parser and percent-encoding, and
// gives up on everything else, which the state machine then reads.
#pragma once

#include <string_view>

#include "url/idna.h"
#include "url/url.h"

namespace vorna::url::detail {

// input is cleaned (see clean_input); a base URL changes nothing for this shape. Fills url, a
// fresh record, and returns true when input has the shape and parses; otherwise returns false,
// and url is of no further use.
bool read_common_shape(std::string_view input, DomainMapping mapping, Url& url);

}  // namespace vorna::url::detail
