// Whole responses of the page server, over the packed pages and over small fixture tables.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "app/pages/page_server.h"

namespace vorna::pages {
namespace {

constexpr std::string_view kOrigin = "http://vorna.localhost";
constexpr std::string_view kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:";

// Keeps the order of the response, so comparisons with a vector also fix the order in which
// headers are sent.
std::vector<std::string> header_names(const Response& response) {
  std::vector<std::string> names;
  for (const auto& header : response.headers) names.push_back(header.first);
  return names;
}

// Names are compared case-sensitively and the first match wins. A missing header and one with an
// empty value both give an empty string; use header_names to tell them apart.
std::string header(const Response& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return {};
}

// Directive name -> its sources as written; the header's directive order is free.
std::map<std::string, std::string> directives(const std::string& policy) {
  // Splits at "; " and then at the first blank, so "img-src 'self' data:" becomes the key
  // "img-src" with the value "'self' data:". A repeated directive would overwrite the earlier one.
  std::map<std::string, std::string> result;
  std::size_t start = 0;
  while (start < policy.size()) {
    std::size_t end = policy.find("; ", start);
    if (end == std::string::npos) end = policy.size();
    std::string directive = policy.substr(start, end - start);
    std::size_t blank = directive.find(' ');
    result[directive.substr(0, blank)] =
        blank == std::string::npos ? "" : directive.substr(blank + 1);
    // Skips the two-character separator. After the last directive end equals the size, so start
    // lands past it and the loop ends.
    start = end + 2;
  }
  return result;
}

// The pattern admits 1 to 20 digits because the largest 64-bit value, 18446744073709551615, has
// 20. Without a match the test is marked as failed and the result is empty.
std::string style_nonce(const std::string& page) {
  std::smatch match;
  EXPECT_TRUE(std::regex_search(page, match, std::regex("<style nonce=\"([0-9]{1,20})\">")));
  return match.size() > 1 ? match[1].str() : "";
}

// Serves the real packed table with real random nonces, so tests cannot expect a fixed nonce and
// must read it from the page.
class PackedPageServer : public testing::Test {
 protected:
  // Only the origin of the window varies between tests; the internal origin, which decides whether
  // a URL has a path, stays kOrigin.
  Response get(std::string_view url, std::string_view window_origin = kOrigin) {
    return serve_builtin_page(url, window_origin, kOrigin, table_, kPolicy, random_u64);
  }
  BuiltinPageTable table_ = packed_builtin_pages();
};

TEST_F(PackedPageServer, OfflinePageComesWithTypeAndPolicyForEveryWayOfAskingForIt) {
  // Covers the bare origin, an extensionless name, missing files, a broken percent escape and a
  // byte that is not valid UTF-8. Each ends at the offline page with status 200, not with an
  // error.
  for (std::string_view url : {"http://vorna.localhost", "http://vorna.localhost/",
                               "http://vorna.localhost/index.html", "http://vorna.localhost/index",
                               "http://vorna.localhost/favicon.ico", "http://vorna.localhost/a/b/c",
                               "http://vorna.localhost/%", "http://vorna.localhost/\xFF"}) {
    Response response = get(url);
    EXPECT_EQ(response.status, 200) << url;
    EXPECT_EQ(response.reason, "OK") << url;
    EXPECT_EQ(header_names(response),
              (std::vector<std::string>{"Access-Control-Allow-Origin", "Content-Type",
                                        "Content-Security-Policy"}))
        << url;
    EXPECT_EQ(header(response, "Content-Type"), "text/html") << url;
    EXPECT_TRUE(response.body.starts_with("<!DOCTYPE html>")) << url;
    // A placeholder left in the body would mean a style tag whose nonce cannot match the policy.
    EXPECT_EQ(response.body.find("__PAGE_STYLE_NONCE__"), std::string::npos) << url;
  }
}

// A query, a fragment or an encoded dot still leads to the script. Its body must equal the stored
// bytes, since the digest in the page's policy was computed over them.
TEST_F(PackedPageServer, ScriptComesUnchangedWithoutPolicy) {
  std::string_view stored = *table_.get("/offline.js");
  for (std::string_view url :
       {"http://vorna.localhost/offline.js", "http://vorna.localhost/offline.js?x=1#top",
        "http://vorna.localhost/offline%2Ejs"}) {
    Response response = get(url);
    EXPECT_EQ(response.status, 200) << url;
    EXPECT_EQ(header_names(response),
              (std::vector<std::string>{"Access-Control-Allow-Origin", "Content-Type"}))
        << url;
    EXPECT_EQ(header(response, "Content-Type"), "text/javascript") << url;
    EXPECT_EQ(response.body, stored) << url;
  }
}

// The header echoes the window's origin, even where that differs from the internal origin the URL
// belongs to.
TEST_F(PackedPageServer, AllowOriginNamesTheWindowOrigin) {
  EXPECT_EQ(header(get("http://vorna.localhost/"), "Access-Control-Allow-Origin"),
            "http://vorna.localhost");
  EXPECT_EQ(header(get("http://vorna.localhost/offline.js", "https://app.vornasaham.com"),
                   "Access-Control-Allow-Origin"),
            "https://app.vornasaham.com");
}

TEST_F(PackedPageServer, StyleNonceInPageMatchesPolicyAndChangesEveryResponse) {
  Response first = get("http://vorna.localhost/");
  Response second = get("http://vorna.localhost/");
  std::string first_nonce = style_nonce(first.body);
  std::string second_nonce = style_nonce(second.body);
  // Two random 64-bit values could in principle coincide, but the chance is negligible.
  EXPECT_NE(first_nonce, second_nonce);

  auto policy = directives(header(first, "Content-Security-Policy"));
  EXPECT_EQ(policy.size(), 4u);
  EXPECT_EQ(policy["default-src"], "'self'");
  // The nonce is appended after the configured sources, and it must be the same one that was
  // written into this response's body.
  EXPECT_EQ(policy["style-src"], "'self' 'unsafe-inline' 'nonce-" + first_nonce + "'");
  // The packed table holds one global digest and no inline ones for this page, so a single source
  // is added.
  EXPECT_EQ(policy["script-src"], "'self' " + table_.global_script_hashes.at(0));
  EXPECT_EQ(policy["img-src"], "'self' data:");
  EXPECT_EQ(directives(header(second, "Content-Security-Policy"))["style-src"],
            "'self' 'unsafe-inline' 'nonce-" + second_nonce + "'");
}

TEST_F(PackedPageServer, OfflinePageIsTheStoredPageWithOnlyTheNonceFilledIn) {
  Response response = get("http://vorna.localhost/");
  std::string stored(*table_.get("/index.html"));
  std::string nonce = style_nonce(response.body);
  // 20 is the length of the placeholder. Only its first occurrence is replaced, so the comparison
  // holds for a page that has exactly one.
  stored.replace(stored.find("__PAGE_STYLE_NONCE__"), 20, nonce);
  EXPECT_EQ(response.body, stored);
}

// The made-up digests show that the table's strings are copied into the policy as they stand:
// configured sources first, then the global ones in order, then those of the page.
TEST(FixtureTables, PerPageDigestsFollowTheGlobalOnesInScriptSrc) {
  BuiltinPageTable table;
  table.assets.emplace("/index.html", "<!DOCTYPE html><script>x()</script>");
  table.global_script_hashes = {"'sha256-G1'", "'sha256-G2'"};
  table.inline_script_hashes["/index.html"] = {"'sha256-P'"};
  Response response =
      serve_builtin_page("http://vorna.localhost/", kOrigin, kOrigin, table, kPolicy, random_u64);
  EXPECT_EQ(directives(header(response, "Content-Security-Policy"))["script-src"],
            "'self' 'sha256-G1' 'sha256-G2' 'sha256-P'");
  // No style nonce placeholder in this page: style-src stays as configured.
  EXPECT_EQ(directives(header(response, "Content-Security-Policy"))["style-src"],
            "'self' 'unsafe-inline'");
}

// With an empty policy there is no header to announce a nonce, so the placeholder stays in the
// body and the table's digests go unused.
TEST(FixtureTables, WithoutConfiguredPolicyHtmlIsSentAsStored) {
  BuiltinPageTable table;
  table.assets.emplace("/index.html", "<!DOCTYPE html><style nonce=\"__PAGE_STYLE_NONCE__\">");
  table.global_script_hashes = {"'sha256-G'"};
  Response response =
      serve_builtin_page("http://vorna.localhost/", kOrigin, kOrigin, table, "", random_u64);
  EXPECT_EQ(header_names(response),
            (std::vector<std::string>{"Access-Control-Allow-Origin", "Content-Type"}));
  EXPECT_EQ(response.body, "<!DOCTYPE html><style nonce=\"__PAGE_STYLE_NONCE__\">");
}

TEST(FixtureTables, ContentTypeFollowsTheRequestPathNotTheAssetFound) {
  BuiltinPageTable table;
  table.assets.emplace("/index.html", "<!DOCTYPE html>");
  // These are the eight signature bytes of a PNG file. They outweigh the ".txt" in the path, which
  // is why the expected type is image/png.
  table.assets.emplace("/data.txt", "\x89PNG\r\n\x1A\n");
  table.assets.emplace("/notes.txt", "hello");
  struct Case {
    std::string_view url;
    std::string_view type;
  } cases[] = {
      {"http://vorna.localhost/data.txt", "image/png"},
      {"http://vorna.localhost/notes.txt", "text/plain"},
      {"http://vorna.localhost/notes", "text/html"},
      // The offline page answers a missing ".svg" and is labelled by that extension.
      {"http://vorna.localhost/missing.svg", "image/svg+xml"},
      {"http://vorna.localhost/missing.css", "text/html"},
  };
  // "/notes" matches no key, as lookup does not try ".txt", so the offline page answers it.
  // "/missing.css" gets the offline page too, but unlike ".svg" its extension does not set the
  // label.
  for (const Case& c : cases) {
    Response response = serve_builtin_page(c.url, kOrigin, kOrigin, table, kPolicy, random_u64);
    EXPECT_EQ(header(response, "Content-Type"), c.type) << c.url;
  }
}

// The 404 arises only when the fallback page itself is absent. Keys that do exist are still served
// from such a table.
TEST(FixtureTables, ATableWithoutTheOfflinePageAnswersNotFound) {
  BuiltinPageTable table;
  table.assets.emplace("/offline.js", "go();");
  Response missing =
      serve_builtin_page("http://vorna.localhost/x", kOrigin, kOrigin, table, kPolicy, random_u64);
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.reason, "Not Found");
  EXPECT_TRUE(missing.body.empty());
  Response found = serve_builtin_page("http://vorna.localhost/offline.js", kOrigin, kOrigin, table,
                                      kPolicy, random_u64);
  EXPECT_EQ(found.status, 200);
}

}  // namespace
}  // namespace vorna::pages
