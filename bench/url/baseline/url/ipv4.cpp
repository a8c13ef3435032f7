/*
 * Recognises, parses and prints IPv4 hosts. ends_in_a_number looks at the last part alone, while
 * parse_ipv4 reads up to four parts from left to right and packs them into one 32-bit value with
 * the first part in the highest byte. Both read numbers through parse_ipv4_number, so they share
 * its rules for radix prefixes. serialize_ipv4 writes the value back as four decimal bytes.
 */
#include "bench/url/baseline/url/ipv4.h"

#include <array>

#include "bench/url/baseline/url/percent_encode.h"

namespace baseline::url::detail {
namespace {

// Numbers beyond any valid address are clamped here; the caller rejects them all the same,
// and clamping keeps a megabyte of digits from overflowing.
constexpr std::uint64_t kClamp = std::uint64_t{1} << 40;

struct Ipv4Number {
  std::uint64_t value;
};

// The "IPv4 number parser". Nothing on failure.
std::optional<Ipv4Number> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  unsigned radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Reached with a bare "0x" or "0X", which counts as zero; a lone "0" stays decimal and goes
  // through the loop.
  if (input.empty()) return Ipv4Number{0};
  std::uint64_t value = 0;
  for (char ch : input) {
    const auto c = static_cast<unsigned char>(ch);
    unsigned digit;
    if (radix == 16) {
      if (!is_ascii_hex_digit(c)) return std::nullopt;
      digit = static_cast<unsigned>(hex_value(c));
    } else {
      if (c < '0' || c >= '0' + radix) return std::nullopt;
      digit = c - '0';
    }
    // value is at most 2^40 before this step, so even times 16 it fits easily in 64 bits.
    value = value * radix + digit;
    if (value > kClamp) value = kClamp;
  }
  return Ipv4Number{value};
}

}  // namespace

bool ends_in_a_number(std::string_view input) {
  // Only the last part (ignoring one trailing empty part) matters, so no split is needed.
  if (!input.empty() && input.back() == '.') {
    if (input.size() == 1) return false;  // the single part is empty
    input.remove_suffix(1);
  }
  const auto dot = input.rfind('.');
  const std::string_view last = dot == std::string_view::npos ? input : input.substr(dot + 1);
  if (!last.empty()) {
    bool all_digits = true;
    for (char c : last) all_digits = all_digits && c >= '0' && c <= '9';
    // Digits are enough here even if the number is invalid: "09" returns true, and parse_ipv4 then
    // fails on it because 9 is no octal digit.
    if (all_digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
  if (!input.empty() && input.back() == '.' && input.size() > 1) input.remove_suffix(1);
  std::array<std::uint64_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const auto dot = input.find('.', start);
    const auto part = input.substr(start, dot == std::string_view::npos ? dot : dot - start);
    // Checked before the write below, so a fifth part cannot run past the array.
    if (count == numbers.size()) return std::nullopt;  // more than four parts
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers[count++] = number->value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  for (std::size_t i = 0; i + 1 < count; ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  const std::uint64_t last = numbers[count - 1];
  // With count parts, the last one covers the remaining 5 - count bytes. For "1.2.3" it must be
  // below 2^16, and the sum 1 << 24, 2 << 16 and 3 gives 1.2.0.3.
  if (last >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t ipv4 = last;
  for (std::size_t i = 0; i + 1 < count; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(ipv4);
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string output;
  for (int shift = 24; shift >= 0; shift -= 8) {
    output += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) output.push_back('.');
  }
  return output;
}

}  // namespace baseline::url::detail
