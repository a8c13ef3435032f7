// Turning a request URL of the internal origin into the built-in asset that answers it.
#pragma once

#include <string>
#include <string_view>

#include "app/pages/builtin_page_table.h"

namespace vorna::pages {

// The request path: the URL cut at the first "?" or "#", the part after `internal_origin`
// (empty unless the URL is longer than the origin), one trailing "/" removed, percent-decoded
// (a "%" without two hex digits stays), read as UTF-8 with U+FFFD for invalid sequences;
// "index.html" when empty, else without one leading "/".
std::string request_path_of(std::string_view request_url, std::string_view internal_origin);

// "/" + the segments of `path` split at "/" and "\", without empty and "." segments, joined with
// "/". ".." segments stay: keys are only looked up in the table, never in a file system.
std::string asset_key_of(std::string_view path);

struct ResolvedAsset {
  std::string key;         // the table key that matched
  std::string_view bytes;  // the asset's bytes, owned by the table
};

// The first table hit among the keys of: the path, path + ".html", path + "/index.html",
// "index.html". Empty `key` only when the table lacks even "/index.html".
ResolvedAsset resolve_asset(std::string_view request_path, const BuiltinPageTable& table);

}  // namespace vorna::pages
