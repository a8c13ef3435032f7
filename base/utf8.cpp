/*
 * Reads bytes as UTF-8 one sequence at a time. The validator and the replacer both step forward by
 * the length decode_utf8 reports, which is at least 1 even for ill-formed input, so their loops
 * end. The validator stops at the first ill-formed sequence, while the replacer writes a
 * substitute and carries on.
 */
#include "base/utf8.h"

namespace vorna {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

Utf8Sequence decode_utf8(std::string_view bytes, std::size_t at) {
  const auto lead = static_cast<unsigned char>(bytes[at]);
  if (lead < 0x80) return {1, true, lead};
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    // The narrowed limits hold for the second byte only; the loop resets them afterwards. E0 80
    // 80, an overlong form, therefore fails at its second byte with length 1.
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {1, false, 0};
  }
  std::size_t length = 1;
  while (needed > 0) {
    if (at + length >= bytes.size()) break;
    const auto next = static_cast<unsigned char>(bytes[at + length]);
    // The byte that does not fit is left unconsumed, so callers read it again as a lead: E2 82 41
    // gives an invalid length 2, then a valid "A".
    if (next < lower || next > upper) break;
    value = (value << 6) | (next & 0x3F);
    lower = 0x80;
    upper = 0xBF;
    ++length;
    --needed;
  }
  if (needed != 0) return {length, false, 0};
  return {length, true, value};
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Utf8Sequence sequence = decode_utf8(bytes, at);
    if (!sequence.valid) return false;
    at += sequence.length;
  }
  return true;
}

std::string utf8_with_replacements(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Copy runs of ASCII at once: pages and paths are nearly all ASCII.
    std::size_t run = at;
    while (run < bytes.size() && static_cast<unsigned char>(bytes[run]) < 0x80) ++run;
    text.append(bytes.substr(at, run - at));
    at = run;
    if (at == bytes.size()) break;
    const Utf8Sequence sequence = decode_utf8(bytes, at);
    if (sequence.valid) {
      text.append(bytes.substr(at, sequence.length));
    } else {
      text.append(kReplacement);
    }
    at += sequence.length;
  }
  return text;
}

}  // namespace vorna
