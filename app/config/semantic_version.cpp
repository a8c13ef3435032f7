/*
 * Parses a version text strictly and writes one back. parse_semantic_version cuts the text from
 * its end: first the build metadata, then the pre-release, and what remains must be exactly three
 * numbers. The helpers check the characters and zeros of each piece, and every failure goes
 * through invalid, which quotes the whole input and names the reason.
 */
#include "app/config/semantic_version.h"

#include <limits>

namespace vorna::config {
namespace {

// Unlike std::isdigit this does not depend on the locale and is defined for negative char values.
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_identifier_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// True for an empty text as well, so both callers reject empty input before asking.
bool all_digits(std::string_view text) {
  for (char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A numeric identifier: "0" or a digit 1-9 followed by digits.
bool parse_number(std::string_view text, std::uint64_t& out) {
  if (text.empty() || !all_digits(text)) return false;
  if (text.size() > 1 && text[0] == '0') return false;
  std::uint64_t value = 0;
  for (char c : text) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, as unsigned overflow would wrap silently. With value
    // 1844674407370955161 a next digit of 5 still fits and gives the 64-bit maximum, while 6 is
    // refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
  }
  // Written only on success; a refused text leaves out untouched.
  out = value;
  return true;
}

// Dot-separated, non-empty identifiers of [0-9A-Za-z-]. Pre-release identifiers that are
// purely numeric must not carry leading zeros; build identifiers may.
bool valid_identifiers(std::string_view text, bool numeric_without_leading_zero) {
  if (text.empty()) return false;
  std::size_t start = 0;
  while (true) {
    // A trailing dot is caught as well: in "rc." start becomes 3, the length of the text, so the
    // next identifier is empty and refused.
    const std::size_t dot = text.find('.', start);
    const std::string_view id =
        text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (id.empty()) return false;
    for (char c : id) {
      if (!is_identifier_char(c)) return false;
    }
    // "01" is refused, while "0" and "0a" pass.
    if (numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') {
      return false;
    }
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

Error invalid(std::string_view text, std::string_view why) {
  std::string message = "invalid semantic version \"";
  message.append(text);
  message += "\": ";
  message.append(why);
  return make_error(std::move(message));
}

}  // namespace

Result<SemanticVersion> parse_semantic_version(std::string_view text) {
  SemanticVersion version;
  std::string_view rest = text;

  // Build metadata starts at the first "+"; a pre-release starts at the first "-" before it
  // (pre-release identifiers may themselves contain "-").
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    // Cutting this off first keeps a "-" in the build from being taken for a pre-release:
    // "1.0.0+a-b" has the build "a-b" and no pre-release.
    const std::string_view build = rest.substr(plus + 1);
    if (!valid_identifiers(build, false)) return invalid(text, "malformed build metadata");
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    const std::string_view pre = rest.substr(dash + 1);
    if (!valid_identifiers(pre, true)) return invalid(text, "malformed pre-release");
    version.pre_release = std::string(pre);
    rest = rest.substr(0, dash);
  }

  std::uint64_t* const parts[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    const bool last = i == 2;
    if (last != (dot == std::string_view::npos)) {
      return invalid(text, "expected major.minor.patch");
    }
    const std::string_view number = last ? rest : rest.substr(0, dot);
    if (!parse_number(number, *parts[i])) {
      return invalid(text, "malformed or too large version number");
    }
    if (!last) rest = rest.substr(dot + 1);
  }
  return version;
}

// Turns a parsed version back into the text it came from; an empty pre-release or build also drops
// its sign.
std::string to_string(const SemanticVersion& version) {
  std::string text = std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
                     std::to_string(version.patch);
  if (!version.pre_release.empty()) text += "-" + version.pre_release;
  if (!version.build.empty()) text += "+" + version.build;
  return text;
}

}  // namespace vorna::config
