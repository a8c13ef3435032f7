// The Content-Type of a built-in asset.
#pragma once

#include <string_view>

namespace vorna::pages {

// By signature first (binary formats by their leading bytes, then HTML, XML and shell text),
// skipped when `request_path` ends with ".svg"; a "text/plain" signature result is not used.
// Otherwise by the extension of `request_path` (text after its last "."), "text/html" when
// unknown.
std::string_view content_type_for(std::string_view request_path, std::string_view body);

// The signature step alone: the sniffed type, or empty when no signature matches.
std::string_view sniffed_content_type(std::string_view body);

}  // namespace vorna::pages
