/*
 * Decides which grants cover a command: denials are searched first, then the matching entries of
 * the allowed table are collected. Both searches use the same test of window, web view and page
 * origin.
 */
#include "app/permissions/access_check.h"

#include <algorithm>

#include "base/wildcard.h"

namespace vorna::permissions {

bool matches_pattern(std::string_view pattern, std::string_view text) {
  return wildcard_match(pattern, text);
}

namespace {

bool any_matches(const std::vector<std::string>& patterns, std::string_view text) {
  return std::any_of(patterns.begin(), patterns.end(),
                     [&](const std::string& pattern) { return matches_pattern(pattern, text); });
}

// An empty window list matches no window, since any_of over nothing is false, while an empty web
// view list sets no limit.
bool applies(const Grant& grant, const RequestOrigin& origin) {
  if (!any_matches(grant.windows, origin.window_label)) return false;
  if (!grant.webviews.empty() && !any_matches(grant.webviews, origin.webview_label)) return false;
  switch (grant.context.kind) {
    case GrantContext::Kind::Local:
      return origin.local;
    case GrantContext::Kind::Remote:
      // A local page never fits a remote grant, even when a pattern would match its URL.
      return !origin.local && any_matches(grant.context.url_patterns, origin.url);
  }
  return false;
}

}  // namespace

std::vector<Grant> check_access(const GrantTables& tables, std::string_view command,
                                const RequestOrigin& origin) {
  if (auto denied = tables.denied_commands.find(command); denied != tables.denied_commands.end()) {
    for (const Grant& grant : denied->second) {
      // One applicable denial ends the check, however many grants would allow the command.
      if (applies(grant, origin)) return {};
    }
  }
  std::vector<Grant> found;
  if (auto allowed = tables.allowed_commands.find(command);
      allowed != tables.allowed_commands.end()) {
    for (const Grant& grant : allowed->second) {
      // Collects every applicable grant, not just the first, because each carries its own scope
      // ids.
      if (applies(grant, origin)) found.push_back(grant);
    }
  }
  return found;
}

}  // namespace vorna::permissions
