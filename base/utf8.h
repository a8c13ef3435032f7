// Reading bytes as UTF-8 text the way browsers do.
#pragma once

#include <string>
#include <string_view>

namespace vorna {

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each ill-formed sequence replaced by U+FFFD, one replacement per maximal
// subpart, as the UTF-8 decoder of the WHATWG Encoding Standard does. Well-formed input comes
// back unchanged.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace vorna
