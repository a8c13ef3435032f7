/*
 * Parses a policy text into an ordered list of directives, extends one directive for a page, and
 * writes the list back as text. Parsing and extending share one lookup that finds a directive by
 * name or appends it, so a name occurs once in a parsed policy and keeps its first position.
 */
#include "app/pages/content_security_policy.h"

#include <algorithm>

namespace vorna::pages {
namespace {

bool is_ascii_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Two blanks in a row yield an empty token: "a  b" gives "a", "" and "b". The result holds at
// least one token even for empty text, which lets the caller take the front without a test.
std::vector<std::string> split_at_blanks(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t start = 0;
  while (true) {
    std::size_t blank = text.find(' ', start);
    if (blank == std::string_view::npos) {
      tokens.emplace_back(text.substr(start));
      return tokens;
    }
    tokens.emplace_back(text.substr(start, blank - start));
    start = blank + 1;
  }
}

// The reference points into the vector, so a later call that appends may invalidate it.
PolicyDirective& directive_named(Policy& policy, std::string_view name) {
  auto found = std::find_if(policy.begin(), policy.end(), [&](const PolicyDirective& directive) {
    return directive.name == name;
  });
  if (found != policy.end()) return *found;
  return policy.emplace_back(PolicyDirective{std::string(name), {}});
}

}  // namespace

Policy parse_policy(std::string_view text) {
  Policy policy;
  std::size_t start = 0;
  // The "<=" lets the loop end by itself: at the last part end is text.size(), so start becomes
  // one more than that. After a trailing ";" start equals the size, which substr still accepts,
  // and the empty part is skipped.
  while (start <= text.size()) {
    std::size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = trimmed(text.substr(start, end - start));
    start = end + 1;
    if (part.empty()) continue;
    std::vector<std::string> tokens = split_at_blanks(part);
    PolicyDirective& directive = directive_named(policy, tokens.front());
    // Assigning replaces earlier sources but not the position: "a x; b y; a z" becomes a with z,
    // then b with y.
    directive.sources.assign(std::make_move_iterator(tokens.begin() + 1),
                             std::make_move_iterator(tokens.end()));
  }
  return policy;
}

std::string serialize_policy(const Policy& policy) {
  std::string text;
  for (const PolicyDirective& directive : policy) {
    if (!text.empty()) text += "; ";
    text += directive.name;
    // The blank is written even when no sources follow, so such a directive ends in a blank.
    text += ' ';
    for (std::size_t i = 0; i < directive.sources.size(); ++i) {
      if (i > 0) text += ' ';
      text += directive.sources[i];
    }
  }
  return text;
}

void apply_nonce_step(std::string& page, std::string_view placeholder, Policy& policy,
                      std::string_view name, std::span<const std::string> digests,
                      RandomSource random) {
  std::vector<std::string> nonces;
  // An empty placeholder would match at every position without moving on, and the loop below would
  // not end.
  std::size_t at = placeholder.empty() ? std::string::npos : page.find(placeholder);
  if (at != std::string::npos) {
    std::string replaced;
    replaced.reserve(page.size());
    std::size_t copied = 0;
    while (at != std::string::npos) {
      nonces.push_back(std::to_string(random()));
      replaced.append(page, copied, at - copied);
      replaced += nonces.back();
      copied = at + placeholder.size();
      // The search resumes behind the placeholder in the old text, so inserted nonces are not
      // scanned again.
      at = page.find(placeholder, copied);
    }
    replaced.append(page, copied);
    page = std::move(replaced);
  }
  if (nonces.empty() && digests.empty()) return;

  PolicyDirective& directive = directive_named(policy, name);
  auto& sources = directive.sources;
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) {
    sources.emplace_back("'self'");
  }
  // With draws 7 and 9 for two placeholders, the directive gains 'nonce-7' and then 'nonce-9', in
  // page order.
  for (const std::string& nonce : nonces) sources.push_back("'nonce-" + nonce + "'");
  sources.insert(sources.end(), digests.begin(), digests.end());
}

}  // namespace vorna::pages
