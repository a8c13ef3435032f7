// Percent-encoding and -decoding with the encode sets of the URL Standard.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vorna::url::detail {

// One bit per byte value: set when the byte must be percent-encoded. Every set contains all
// bytes above 0x7E, so a UTF-8 sequence is encoded byte by byte, which is exactly
// "UTF-8 percent-encode" of its code point.
using EncodeSet = std::array<bool, 256>;

namespace encode_sets {

constexpr EncodeSet with(EncodeSet set, std::initializer_list<unsigned char> extra) {
  for (unsigned char c : extra) set[c] = true;
  return set;
}

constexpr EncodeSet c0_control() {
  EncodeSet set{};
  for (int c = 0; c < 256; ++c) set[c] = c <= 0x1F || c > 0x7E;
  return set;
}

}  // namespace encode_sets

inline constexpr EncodeSet kC0ControlSet = encode_sets::c0_control();
inline constexpr EncodeSet kFragmentSet =
    encode_sets::with(kC0ControlSet, {' ', '"', '<', '>', '`'});
inline constexpr EncodeSet kQuerySet = encode_sets::with(kC0ControlSet, {' ', '"', '#', '<', '>'});
inline constexpr EncodeSet kSpecialQuerySet = encode_sets::with(kQuerySet, {'\''});
inline constexpr EncodeSet kPathSet = encode_sets::with(kQuerySet, {'?', '^', '`', '{', '}'});
inline constexpr EncodeSet kUserinfoSet =
    encode_sets::with(kPathSet, {'/', ':', ';', '=', '@', '[', '\\', ']', '^', '|'});
inline constexpr EncodeSet kComponentSet =
    encode_sets::with(kUserinfoSet, {'$', '%', '&', '+', ','});
inline constexpr EncodeSet kFormUrlencodedSet =
    encode_sets::with(kComponentSet, {'!', '\'', '(', ')', '~'});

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

}  // namespace vorna::url::detail
