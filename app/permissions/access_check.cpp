#include "app/permissions/access_check.h"

#include <algorithm>

namespace vorna::permissions {

bool matches_pattern(std::string_view pattern, std::string_view text) {
  // Greedy wildcard match with one backtrack point: linear in practice, never recursive.
  std::size_t p = 0, t = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return matches_pattern(pattern, text); });
}

bool applies(const Grant& grant, const RequestOrigin& origin) {
  if (!any_matches(grant.windows, origin.window_label)) return false;
  if (!grant.webviews.empty() && !any_matches(grant.webviews, origin.webview_label)) return false;
  switch (grant.context.kind) {
    case GrantContext::Kind::Local:
      return origin.local;
    case GrantContext::Kind::Remote:
      return !origin.local && any_matches(grant.context.url_patterns, origin.url);
  }
  return false;
}

}  // namespace

std::vector<Grant> check_access(const GrantTables& tables, std::string_view command,
                                const RequestOrigin& origin) {
  if (auto denied = tables.denied_commands.find(command); denied != tables.denied_commands.end()) {
    for (const Grant& grant : denied->second) {
      if (applies(grant, origin)) return {};
    }
  }
  std::vector<Grant> found;
  if (auto allowed = tables.allowed_commands.find(command);
      allowed != tables.allowed_commands.end()) {
    for (const Grant& grant : allowed->second) {
      if (applies(grant, origin)) found.push_back(grant);
    }
  }
  return found;
}

}  // namespace vorna::permissions
