#include "url/input.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "base/utf8.h"

namespace vorna::url::detail {
namespace {

bool is_c0_control_or_space(unsigned char c) {
  return c <= 0x20;
}
bool is_tab_or_newline(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Whether each of the eight bytes at s is printable ASCII or a space: bytes the clean-up
// leaves alone. No byte is 0x80 or above, and none below 0x20 (the "has a byte less than n"
// test on words, exact in telling whether there is one).
bool eight_plain_bytes(const char* s) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::uint64_t word;
  std::memcpy(&word, s, sizeof word);
  const std::uint64_t below_space = (word - kOnes * 0x20) & ~word & kHighs;
  return ((word & kHighs) | below_space) == 0;
}

// Whether the clean-up leaves every byte of s alone, looked at a word at a time. Another C0
// control inside the input stays as well, but is rare enough to be left to the exact look.
bool all_plain(std::string_view s) {
  std::size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    if (!eight_plain_bytes(s.data() + i)) return false;
  }
  if (i == s.size()) return true;
  // The last bytes in a word that overlaps the one before.
  if (s.size() >= 8) return eight_plain_bytes(s.data() + s.size() - 8);
  for (const char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

CleanInput clean_input(std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && is_c0_control_or_space(static_cast<unsigned char>(input[begin]))) ++begin;
  while (end > begin && is_c0_control_or_space(static_cast<unsigned char>(input[end - 1]))) --end;
  const std::string_view trimmed = input.substr(begin, end - begin);

  // Most input needs no change at all: find out without copying.
  if (all_plain(trimmed)) return CleanInput(trimmed);
  bool needs_change = false;
  for (std::size_t i = 0; i < trimmed.size() && !needs_change;) {
    const auto c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x80) {
      needs_change = is_tab_or_newline(c);
      ++i;
      continue;
    }
    const Utf8Sequence sequence = decode_utf8(trimmed, i);
    needs_change = !sequence.valid;
    i += sequence.length;
  }
  if (!needs_change) return CleanInput(trimmed);

  std::string output;
  output.reserve(trimmed.size() + 8);
  for (std::size_t i = 0; i < trimmed.size();) {
    const auto c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x80) {
      if (!is_tab_or_newline(c)) output.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    const Utf8Sequence sequence = decode_utf8(trimmed, i);
    if (sequence.valid) {
      output.append(trimmed.substr(i, sequence.length));
    } else {
      output.append(kReplacement, 3);
    }
    i += sequence.length;
  }
  return CleanInput(std::move(output));
}

}  // namespace vorna::url::detail
