/*
 * Turns raw text into finished log lines. format_lines takes one time prefix for the whole text
 * and passes each line that is not empty through reduce_addresses. That scans from left to right,
 * copies ordinary text and shortens the addresses it meets. Nothing is kept between calls.
 */
#include "log/log_line.h"

#include <array>
#include <cstdio>
#include <cstdlib>

namespace vorna::log {
namespace {

bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_scheme_char(char c) {
  return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where an address ends in running text.
bool ends_address(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '"' || c == '\'' || c == '<' ||
         c == '>' || c == '`';
}

// Schemes written without "//" whose rest names a person, a number or a chat.
constexpr std::array<std::string_view, 12> OPAQUE_SCHEMES = {
    "mailto", "tel",  "sms",  "callto",     "whatsapp", "tg",
    "skype",  "data", "blob", "javascript", "about",    "file"};

bool is_opaque_scheme(std::string_view scheme) {
  for (auto known : OPAQUE_SCHEMES) {
    if (known == scheme) return true;
  }
  return false;
}

// The host of an authority "user:pw@host:port" (an IPv6 literal keeps its brackets).
std::string_view host_of(std::string_view authority) {
  // The last '@' counts, so "a@b@host" gives "host" and no piece of the user info stays.
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return close == std::string_view::npos ? authority : authority.substr(0, close + 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

std::string format_time_prefix(const LocalTime& time) {
  // The sign is printed apart from the absolute value, so -210 becomes "-03:30".
  const int offset = std::abs(time.utc_offset_minutes);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d %c%02d:%02d ", time.year,
                time.month, time.day, time.hour, time.minute, time.second, time.millisecond,
                time.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  return text;
}

std::string reduce_addresses(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // A scheme starts with a letter that does not continue a word.
    const bool word_start = i == 0 || !is_scheme_char(text[i - 1]);
    if (!word_start || !is_alpha(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    std::size_t colon = i;
    while (colon < text.size() && is_scheme_char(text[colon])) ++colon;
    std::string scheme;
    for (std::size_t k = i; k < colon; ++k) scheme.push_back(lower(text[k]));
    const bool has_colon = colon < text.size() && text[colon] == ':';
    const std::string_view rest = has_colon ? text.substr(colon + 1) : std::string_view();
    const bool slashes = rest.size() >= 2 && rest[0] == '/' && rest[1] == '/';
    // Something must follow the colon directly, so "about: text" is kept as ordinary words.
    const bool opaque =
        has_colon && !rest.empty() && !ends_address(rest[0]) && is_opaque_scheme(scheme);
    if (!has_colon || (!slashes && !opaque)) {
      out.append(text.substr(i, colon - i));
      // The whole word is done, so the scan resumes behind it; in "error: x" the next pass copies
      // the colon by itself.
      i = colon;
      continue;
    }
    std::size_t end = colon + 1;
    while (end < text.size() && !ends_address(text[end])) ++end;
    out.append(scheme).push_back(':');
    if (slashes && (scheme == "http" || scheme == "https")) {
      std::string_view after = text.substr(colon + 3, end - (colon + 3));
      std::string_view authority = after.substr(0, after.find_first_of("/?#\\"));
      out.append("//").append(host_of(authority));
    }
    i = end;
  }
  return out;
}

std::string format_lines(const LocalTime& time, std::string_view text) {
  const std::string prefix = format_time_prefix(time);
  std::string out;
  while (!text.empty()) {
    auto cut = text.find('\n');
    std::string_view line = text.substr(0, cut);
    // Without a final line feed cut is npos: the rest is the last line, and removing all of it
    // ends the loop.
    text.remove_prefix(cut == std::string_view::npos ? text.size() : cut + 1);
    std::string kept;
    for (char c : line) {
      if (c != '\r') kept.push_back(c);
    }
    // Tested after the carriage returns are gone, so a line holding just "\r" gets no prefix.
    if (kept.empty()) continue;
    out.append(prefix).append(reduce_addresses(kept)).push_back('\n');
  }
  return out;
}

}  // namespace vorna::log
