#include "base/utf8.h"

namespace vorna {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `at`, or of its maximal ill-formed prefix
// (reported through `valid`); follows the byte ranges of the Encoding Standard's decoder.
std::size_t sequence_at(std::string_view bytes, std::size_t at, bool& valid) {
  unsigned char lead = static_cast<unsigned char>(bytes[at]);
  valid = true;
  if (lead < 0x80) return 1;
  std::size_t needed = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  std::size_t length = 1;
  while (needed > 0) {
    if (at + length >= bytes.size()) break;
    unsigned char next = static_cast<unsigned char>(bytes[at + length]);
    if (next < lower || next > upper) break;
    lower = 0x80;
    upper = 0xBF;
    ++length;
    --needed;
  }
  valid = needed == 0;
  return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    bool valid = false;
    at += sequence_at(bytes, at, valid);
    if (!valid) return false;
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
    bool valid = false;
    std::size_t length = sequence_at(bytes, at, valid);
    if (valid) {
      text.append(bytes.substr(at, length));
    } else {
      text.append(kReplacement);
    }
    at += length;
  }
  return text;
}

}  // namespace vorna
