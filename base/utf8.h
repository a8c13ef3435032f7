// Reading bytes as UTF-8 text the way browsers do.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna {

// One sequence read from UTF-8 bytes.
struct Utf8Sequence {
  // Bytes taken: the whole well-formed sequence, or the maximal ill-formed subpart (at least one
  // byte), which a decoder replaces by one U+FFFD.
  std::size_t length = 0;
  bool valid = false;
  char32_t code_point = 0;  // of a well-formed sequence
};

// The sequence starting at `at` (< bytes.size()), with the byte ranges of the WHATWG Encoding
// Standard's UTF-8 decoder: no overlongs, surrogates or values past U+10FFFF.
Utf8Sequence decode_utf8(std::string_view bytes, std::size_t at);

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `bytes` with each ill-formed sequence replaced by U+FFFD, one replacement per maximal
// subpart, as the UTF-8 decoder of the WHATWG Encoding Standard does. Well-formed input comes
// back unchanged.
std::string utf8_with_replacements(std::string_view bytes);

}  // namespace vorna
