/*
 * Prepares raw input for URL parsing in two stages: it trims the ends, then scans the rest for
 * tabs, newlines and ill-formed UTF-8. The scan stops at the first byte that needs work, and only
 * then does a second loop build a changed copy. Both loops measure non-ASCII sequences with the
 * same helper, so they agree on what is ill-formed.
 */
#include "bench/url/baseline/url/input.h"

#include <utility>

namespace baseline::url::detail {
namespace {

bool is_c0_control_or_space(unsigned char c) {
  return c <= 0x20;
}
bool is_tab_or_newline(unsigned char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of s, or 0 when it is ill-formed;
// bad_length is then the length of the maximal ill-formed subpart, replaced by one U+FFFD.
std::size_t utf8_sequence(std::string_view s, std::size_t& bad_length) {
  // Reads s[0] unchecked, so s must not be empty; both callers pass a substring that starts inside
  // the text.
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t needed = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    // The tighter bounds for the second byte rule out overlong forms (E0, F0), surrogates (ED) and
    // values above U+10FFFF (F4).
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    bad_length = 1;
    return 0;
  }
  for (std::size_t i = 1; i <= needed; ++i) {
    const auto c = i < s.size() ? static_cast<unsigned char>(s[i]) : 0;
    if (i >= s.size() || c < lower || c > upper) {
      // The offending byte is not counted, so it is examined again as a possible start. For E2 82
      // 41 the loop fails at i = 2, and the caller writes one U+FFFD and then keeps the "A".
      bad_length = i;
      return 0;
    }
    lower = 0x80;
    upper = 0xBF;
  }
  return needed + 1;
}

}  // namespace

CleanInput clean_input(std::string_view input) {
  std::size_t begin = 0;
  std::size_t end = input.size();
  while (begin < end && is_c0_control_or_space(static_cast<unsigned char>(input[begin]))) ++begin;
  while (end > begin && is_c0_control_or_space(static_cast<unsigned char>(input[end - 1]))) --end;
  const std::string_view trimmed = input.substr(begin, end - begin);

  // Most input needs no change at all: find out without copying.
  bool needs_change = false;
  for (std::size_t i = 0; i < trimmed.size() && !needs_change;) {
    const auto c = static_cast<unsigned char>(trimmed[i]);
    if (c < 0x80) {
      needs_change = is_tab_or_newline(c);
      ++i;
      continue;
    }
    std::size_t bad_length = 0;
    const std::size_t length = utf8_sequence(trimmed.substr(i), bad_length);
    needs_change = length == 0;
    i += length;
  }
  // This result still points into the caller's buffer, which must outlive it.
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
    std::size_t bad_length = 0;
    const std::size_t length = utf8_sequence(trimmed.substr(i), bad_length);
    if (length != 0) {
      output.append(trimmed.substr(i, length));
      i += length;
    } else {
      output.append(kReplacement, 3);
      // Here bad_length is at least 1, so the loop moves forward even on garbage.
      i += bad_length;
    }
  }
  return CleanInput(std::move(output));
}

}  // namespace baseline::url::detail
