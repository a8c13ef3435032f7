/*
 * Tests how a command request is matched against tables of grants and denials that each test
 * builds by hand. The tables are keyed by command name; check_access picks the entries whose
 * window, webview and origin fit the request and returns those grants, so an empty result means no
 * access. A matching denial empties the result whatever grants exist. The labels and URLs go
 * through the wildcard matching that matches_pattern provides, which has its own table of cases at
 * the end.
 */
#include "app/permissions/access_check.h"

#include <gtest/gtest.h>

#include <string>

namespace vorna::permissions {
namespace {

// Leaving out webviews gives an empty list, which places no limit on the webview as long as the
// window matches.
Grant grant_for(std::vector<std::string> windows, GrantContext context,
                std::vector<std::string> webviews = {}) {
  Grant grant;
  grant.windows = std::move(windows);
  grant.webviews = std::move(webviews);
  grant.context = std::move(context);
  return grant;
}

const GrantContext LOCAL{GrantContext::Kind::Local, {}};
const GrantContext REMOTE_APP{GrantContext::Kind::Remote, {"https://app.example/*"}};

TEST(AccessCheck, FindsNothingInEmptyTables) {
  const GrantTables empty;
  EXPECT_TRUE(check_access(empty, "plugin:opener|open_url", {"main", "main", "", true}).empty());
}

TEST(AccessCheck, MatchesWindowWebviewAndOrigin) {
  GrantTables tables;
  const Grant local = grant_for({"main"}, LOCAL);
  const Grant remote = grant_for({"ma*"}, REMOTE_APP, {"main"});
  tables.allowed_commands["plugin:opener|open_url"] = {local, remote};

  struct Case {
    RequestOrigin origin;
    std::vector<Grant> expected;
  };
  // Where a grant lists both windows and webviews, both must match: window "main" fits "ma*", yet
  // webview "other" gets nothing. The local grant does not serve remote requests, nor the remote
  // grant local ones.
  const Case cases[] = {
      {{"main", "main", "http://vorna.localhost/", true}, {local}},
      {{"main", "main", "https://app.example/select", false}, {remote}},
      {{"main", "other", "https://app.example/select", false}, {}},
      {{"main", "main", "https://evil.example/", false}, {}},
      {{"other", "main", "http://vorna.localhost/", true}, {}},
      {{"mainly", "main", "https://app.example/", false}, {remote}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_access(tables, "plugin:opener|open_url", c.origin), c.expected)
        << c.origin.window_label << " " << c.origin.webview_label << " " << c.origin.url;
  }
  EXPECT_TRUE(check_access(tables, "plugin:opener|open_path", cases[0].origin).empty());
}

// The denial covers only the window "main", so "aux" still gets the "*" grant.
TEST(AccessCheck, ADenialWinsOverAnyGrant) {
  GrantTables tables;
  tables.allowed_commands["plugin:window|close"] = {grant_for({"*"}, LOCAL)};
  tables.denied_commands["plugin:window|close"] = {grant_for({"main"}, LOCAL)};
  EXPECT_TRUE(check_access(tables, "plugin:window|close", {"main", "main", "", true}).empty());
  EXPECT_EQ(check_access(tables, "plugin:window|close", {"aux", "aux", "", true}).size(), 1u);
}

TEST(MatchesPattern, TreatsStarAsAnyRunOfBytes) {
  struct Case {
    std::string_view pattern, text;
    bool matches;
  };
  const Case cases[] = {
      {"", "", true},
      {"", "a", false},
      {"*", "", true},
      {"*", "anything", true},
      {"main", "main", true},
      {"main", "Main", false},
      {"main", "main2", false},
      {"ma*n", "maiiin", true},
      {"ma*n", "mainx", false},
      {"https://*.example/*", "https://a.b.example/x", true},
      {"https://*.example/*", "https://example/x", false},
      {"a*b*c", "aXbYbZc", true},
      {"a*b*c", "aXcYb", false},
      {"**", "x", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matches_pattern(c.pattern, c.text), c.matches) << c.pattern << " ~ " << c.text;
  }
}

}  // namespace
}  // namespace vorna::permissions
