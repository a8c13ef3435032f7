// Percent-encoding and -decoding with the encode sets of the URL Standard.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace baseline::url::detail {

// One bit per byte value: set when the byte must be percent-encoded. Every set contains all
// bytes above 0x7E, so a UTF-8 sequence is encoded byte by byte, which is exactly
// "UTF-8 percent-encode" of its code point.
using EncodeSet = std::array<bool, 256>;

extern const EncodeSet kC0ControlSet;
extern const EncodeSet kFragmentSet;
extern const EncodeSet kQuerySet;
extern const EncodeSet kSpecialQuerySet;
extern const EncodeSet kPathSet;
extern const EncodeSet kUserinfoSet;
extern const EncodeSet kComponentSet;
extern const EncodeSet kFormUrlencodedSet;

inline void percent_encode_byte(std::string& out, unsigned char byte, const EncodeSet& set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (set[byte]) {
    const char encoded[3] = {'%', kHex[byte >> 4], kHex[byte & 0xF]};
    out.append(encoded, 3);
  } else {
    out.push_back(static_cast<char>(byte));
  }
}

// Appends input to out, percent-encoding every byte in set.
void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set);

// The URL Standard's "percent-decode" of a byte sequence: "%" followed by two hex digits
// becomes that byte; anything else is copied.
std::string percent_decode(std::string_view input);

inline bool is_ascii_hex_digit(unsigned char c) {
  return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f');
}

inline int hex_value(unsigned char c) {
  if (c <= '9') return c - '0';
  return (c | 0x20) - 'a' + 10;
}

}  // namespace baseline::url::detail
