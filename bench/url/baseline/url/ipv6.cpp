/*
 * Converts between IPv6 text and eight 16-bit pieces. The parser fills pieces from the left,
 * remembers where "::" stood, and at the end moves the pieces after it to the right edge. The
 * serializer first picks the zero run to shorten, then prints piece by piece. Neither handles the
 * brackets around the address.
 */
#include "bench/url/baseline/url/ipv6.h"

#include <utility>

#include "bench/url/baseline/url/percent_encode.h"

namespace baseline::url::detail {

std::optional<Ipv6Address> parse_ipv6(std::string_view input) {
  // Starts as all zeros, which the "::" gap and the IPv4 accumulation below both rely on.
  Ipv6Address address{};
  std::size_t piece_index = 0;
  std::optional<std::size_t> compress;
  std::size_t pointer = 0;
  const std::size_t size = input.size();
  // The code point at pointer, or -1 for the end of input.
  auto c_at = [&](std::size_t p) -> int {
    return p < size ? static_cast<unsigned char>(input[p]) : -1;
  };

  if (c_at(pointer) == ':') {
    if (c_at(pointer + 1) != ':') return std::nullopt;
    pointer += 2;
    // "::" takes up at least one zero piece, so the index moves on and compress marks the piece
    // after it.
    ++piece_index;
    compress = piece_index;
  }
  while (c_at(pointer) != -1) {
    // Guards the array: a ninth piece, or anything after the eighth, fails before it is stored.
    if (piece_index == 8) return std::nullopt;
    if (c_at(pointer) == ':') {
      if (compress) return std::nullopt;
      ++pointer;
      ++piece_index;
      compress = piece_index;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    while (length < 4 && c_at(pointer) != -1 &&
           is_ascii_hex_digit(static_cast<unsigned char>(c_at(pointer)))) {
      value = value * 0x10 +
              static_cast<unsigned>(hex_value(static_cast<unsigned char>(input[pointer])));
      ++pointer;
      ++length;
    }
    if (c_at(pointer) == '.') {
      // An IPv4 address in the last two pieces.
      if (length == 0) return std::nullopt;
      // The digits were read as hex, so step back and read them again as decimal.
      pointer -= length;
      if (piece_index > 6) return std::nullopt;
      int numbers_seen = 0;
      while (c_at(pointer) != -1) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (c_at(pointer) == '.' && numbers_seen < 4) {
            ++pointer;
          } else {
            return std::nullopt;
          }
        }
        if (c_at(pointer) < '0' || c_at(pointer) > '9') return std::nullopt;
        while (c_at(pointer) >= '0' && c_at(pointer) <= '9') {
          const unsigned number = static_cast<unsigned>(c_at(pointer) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;  // a leading zero
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++pointer;
        }
        // Two decimal bytes share a piece: 192 and then 168 give 192 * 256 + 168 = 0xC0A8.
        address[piece_index] =
            static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (c_at(pointer) == ':') {
      ++pointer;
      // A single colon must be followed by something, so "1:" fails.
      if (c_at(pointer) == -1) return std::nullopt;
    } else if (c_at(pointer) != -1) {
      return std::nullopt;
    }
    address[piece_index] = static_cast<std::uint16_t>(value);
    ++piece_index;
  }
  if (compress) {
    // Swapping from the right end also brings the zeros into the gap. "1::2" leaves 1 at index 0,
    // 2 at index 2, compress = 2 and piece_index = 3, so one swap moves the 2 to index 7.
    std::size_t swaps = piece_index - *compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(address[piece_index], address[*compress + swaps - 1]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return std::nullopt;
  }
  return address;
}

std::string serialize_ipv6(const Ipv6Address& address) {
  // Find the first longest run of zero pieces; runs of one are not compressed.
  std::optional<std::size_t> compress;
  // Starting at 1 leaves out single zeros, and the strict comparison below keeps the earlier of
  // two equal runs.
  std::size_t best_length = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 8 && address[end] == 0) ++end;
    if (end - i > best_length) {
      best_length = end - i;
      compress = i;
    }
    i = end;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string output;
  bool ignore0 = false;
  for (std::size_t piece_index = 0; piece_index < 8; ++piece_index) {
    if (ignore0 && address[piece_index] == 0) continue;
    ignore0 = false;
    if (compress == piece_index) {
      // The piece before the run has already written its own colon, so one more completes "::"; at
      // index 0 there is none yet.
      output += piece_index == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    const unsigned piece = address[piece_index];
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (piece >> shift) & 0xF;
      // Skips leading zeros but keeps the last digit, so 0x0DB8 prints "db8" and 0 prints "0".
      if (digit != 0 || started || shift == 0) {
        output.push_back(kHex[digit]);
        started = true;
      }
    }
    if (piece_index != 7) output.push_back(':');
  }
  return output;
}

}  // namespace baseline::url::detail
