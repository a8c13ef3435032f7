// Which asset answers which request URL.
#include <gtest/gtest.h>

#include <string>

#include "app/pages/request_path.h"

namespace vorna::pages {
namespace {

constexpr std::string_view kOrigin = "http://vorna.localhost";

// Besides the root page and the script, the table has one page reachable by adding ".html" and one
// reachable by adding "/index.html", so both extensionless lookups are exercised.
BuiltinPageTable fixture_table() {
  BuiltinPageTable table;
  table.assets.emplace("/index.html", "<!DOCTYPE html><p>root</p>");
  table.assets.emplace("/offline.js", "go();");
  table.assets.emplace("/docs/index.html", "<!DOCTYPE html><p>docs</p>");
  table.assets.emplace("/about.html", "<!DOCTYPE html><p>about</p>");
  return table;
}

// Pairs a URL with the results of both stages: the decoded path taken from it, and the table key
// that finally answers.
struct ResolutionCase {
  std::string url;
  std::string request_path;
  std::string key;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResolutionCase. It cuts the URL to 80 characters to keep test output short.
void PrintTo(const ResolutionCase& c, std::ostream* out) {
  *out << c.url.substr(0, 80);
}

class RequestResolution : public testing::TestWithParam<ResolutionCase> {};

TEST_P(RequestResolution, FindsTheExpectedAsset) {
  const ResolutionCase& c = GetParam();
  BuiltinPageTable table = fixture_table();
  std::string path = request_path_of(c.url, kOrigin);
  // The path is checked on its own because many different paths end at /index.html; the key alone
  // would hide a decoding error.
  EXPECT_EQ(path, c.request_path);
  ResolvedAsset asset = resolve_asset(path, table);
  EXPECT_EQ(asset.key, c.key);
  // Guards against a result whose key and contents belong to different assets.
  EXPECT_EQ(asset.bytes, *table.get(c.key));
}

// A bare origin or a single slash yields "index.html". Otherwise one trailing slash is dropped and
// the lookup tries variants: "about" has no key "/about" but finds "/about.html", and "docs" finds
// "/docs/index.html".
INSTANTIATE_TEST_SUITE_P(
    RootAndNamedPages, RequestResolution,
    testing::Values(
        ResolutionCase{"http://vorna.localhost", "index.html", "/index.html"},
        ResolutionCase{"http://vorna.localhost/", "index.html", "/index.html"},
        ResolutionCase{"http://vorna.localhost/index.html", "index.html", "/index.html"},
        ResolutionCase{"http://vorna.localhost/index", "index", "/index.html"},
        ResolutionCase{"http://vorna.localhost/about", "about", "/about.html"},
        ResolutionCase{"http://vorna.localhost/docs", "docs", "/docs/index.html"},
        ResolutionCase{"http://vorna.localhost/docs/", "docs", "/docs/index.html"},
        ResolutionCase{"http://vorna.localhost/offline.js", "offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/offline.js/", "offline.js", "/offline.js"}));

// The path ends at the first '?' or '#', whichever comes first, even when it directly follows the
// host. A file name inside the query or fragment therefore has no effect.
INSTANTIATE_TEST_SUITE_P(
    QueryAndFragmentIgnored, RequestResolution,
    testing::Values(
        ResolutionCase{"http://vorna.localhost/offline.js?x#y", "offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/offline.js#y?x", "offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/?page=offline.js", "index.html", "/index.html"},
        ResolutionCase{"http://vorna.localhost?/offline.js", "index.html", "/index.html"},
        ResolutionCase{"http://vorna.localhost#/offline.js", "index.html", "/index.html"}));

// Escapes accept hex digits in either case, and broken ones stay as literal text. In "%%2Ejs" the
// first '%' is not followed by two hex digits and is kept, then "%2E" becomes a dot, giving
// "%.js". Decoding happens once, so "100%25" ends as "100%". The slash from "%2F" stays in the
// path, because the leading slash is removed before decoding.
INSTANTIATE_TEST_SUITE_P(
    PercentDecoding, RequestResolution,
    testing::Values(
        ResolutionCase{"http://vorna.localhost/offline%2Ejs", "offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/%6f%66fline.js", "offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/%2Foffline.js", "/offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/%", "%", "/index.html"},
        ResolutionCase{"http://vorna.localhost/%4", "%4", "/index.html"},
        ResolutionCase{"http://vorna.localhost/%zzoffline.js", "%zzoffline.js", "/index.html"},
        ResolutionCase{"http://vorna.localhost/offline.js%", "offline.js%", "/index.html"},
        ResolutionCase{"http://vorna.localhost/100%25", "100%", "/index.html"},
        ResolutionCase{"http://vorna.localhost/%%2Ejs", "%.js", "/index.html"}));

// The request path keeps its separators and dots; they are only normalised when the key is formed.
// Both slash kinds separate segments, also when they were percent-encoded, since decoding comes
// before splitting.
INSTANTIATE_TEST_SUITE_P(
    SegmentsAndSeparators, RequestResolution,
    testing::Values(
        ResolutionCase{"http://vorna.localhost//./offline.js", "/./offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/.\\offline.js", ".\\offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/%5Coffline.js", "\\offline.js", "/offline.js"},
        ResolutionCase{"http://vorna.localhost/docs\\index.html", "docs\\index.html",
                       "/docs/index.html"},
        // ".." names nothing above the table: it is kept, so the key does not exist.
        ResolutionCase{"http://vorna.localhost/docs/../offline.js", "docs/../offline.js",
                       "/index.html"},
        ResolutionCase{"http://vorna.localhost/../offline.js", "../offline.js", "/index.html"},
        ResolutionCase{"http://vorna.localhost/..%2F..%5Coffline.js", "../..\\offline.js",
                       "/index.html"}));

// The double slash loses its leading and its trailing slash and leaves an empty path, which is not
// turned into "index.html". It reaches the offline page through the fallback instead.
INSTANTIATE_TEST_SUITE_P(
    UnknownPathsGetTheOfflinePage, RequestResolution,
    testing::Values(
        ResolutionCase{"http://vorna.localhost/favicon.ico", "favicon.ico", "/index.html"},
        ResolutionCase{"http://vorna.localhost/a/b/c", "a/b/c", "/index.html"},
        ResolutionCase{"", "index.html", "/index.html"},
        ResolutionCase{"http://vorna.localhost//", "", "/index.html"},
        // Only URLs of the internal origin have a path.
        ResolutionCase{"https://app.vornasaham.com/offline.js", "index.html", "/index.html"},
        ResolutionCase{"vorna://localhost/offline.js", "index.html", "/index.html"}));

TEST(RequestPath, ReadsDecodedBytesAsUtf8WithReplacementCharacters) {
  // The literals with "b" are split because "\xFFb" would be read as one hex escape. The NUL case
  // needs an explicit length, or the expected view would be empty.
  struct Case {
    std::string_view url;
    std::string_view path;
  } cases[] = {
      {"http://vorna.localhost/caf%C3%A9", "caf\xC3\xA9"},
      {"http://vorna.localhost/caf\xC3\xA9", "caf\xC3\xA9"},
      {"http://vorna.localhost/%FF", "\xEF\xBF\xBD"},
      {"http://vorna.localhost/a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      // A truncated sequence is one maximal subpart: one replacement.
      {"http://vorna.localhost/%E2%82", "\xEF\xBF\xBD"},
      {"http://vorna.localhost/%E2%82x", "\xEF\xBF\xBDx"},
      // Surrogates and overlong forms are ill-formed byte by byte.
      {"http://vorna.localhost/%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"http://vorna.localhost/%C0%AF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"http://vorna.localhost/%F4%90%80%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"http://vorna.localhost/%F0%9F%98%80", "\xF0\x9F\x98\x80"},
      {"http://vorna.localhost/%00", std::string_view("\0", 1)},
  };
  // The bytes C0 AF, an overlong slash, turn into two replacement characters and never into a
  // separator. F4 90 80 80 lies above U+10FFFF and gives four.
  for (const Case& c : cases) {
    EXPECT_EQ(request_path_of(c.url, kOrigin), c.path) << c.url;
  }
}

// The origin is a parameter, not a constant: the same kind of URL has a path under one origin and
// falls back to "index.html" under another.
TEST(RequestPath, UsesTheGivenInternalOrigin) {
  EXPECT_EQ(request_path_of("vorna://localhost/offline.js", "vorna://localhost"), "offline.js");
  EXPECT_EQ(request_path_of("http://vorna.localhost/offline.js", "vorna://localhost"),
            "index.html");
}

// Each input is about a mebibyte of one repeated pattern. No time limit is asserted, but recursion
// per segment or quadratic work would show up here as a crash or a very slow run.
TEST(RequestPath, MegabytePathsResolveToTheOfflinePage) {
  BuiltinPageTable table = fixture_table();
  std::string segments = std::string(kOrigin);
  for (int i = 0; i < (1 << 19); ++i) segments += "/a";
  std::string percents = std::string(kOrigin) + "/" + std::string(1 << 20, '%');
  std::string separators = std::string(kOrigin) + "/" + std::string(1 << 20, '\\') + "offline.js";
  std::string invalid = std::string(kOrigin) + "/" + std::string(1 << 20, '\xC3');

  EXPECT_EQ(resolve_asset(request_path_of(segments, kOrigin), table).key, "/index.html");
  EXPECT_EQ(resolve_asset(request_path_of(percents, kOrigin), table).key, "/index.html");
  // The backslashes enclose only empty segments, which are dropped, so the key is still
  // "/offline.js".
  EXPECT_EQ(resolve_asset(request_path_of(separators, kOrigin), table).key, "/offline.js");
  std::string invalid_path = request_path_of(invalid, kOrigin);
  // Each replacement character takes three bytes in UTF-8, so 1,048,576 input bytes grow to
  // 3,145,728.
  EXPECT_EQ(invalid_path.size(), 3u << 20);  // one U+FFFD per stray lead byte
  EXPECT_EQ(resolve_asset(invalid_path, table).key, "/index.html");
}

// A key starts with a slash even for empty input and has none at the end. Only a segment that is
// exactly "." is dropped; "..", "..." and ".a" are ordinary names, so "a/../b" does not collapse
// to "/b".
TEST(AssetKey, SplitsAtBothSeparatorsAndDropsEmptyAndDotSegments) {
  EXPECT_EQ(asset_key_of(""), "/");
  EXPECT_EQ(asset_key_of("/"), "/");
  EXPECT_EQ(asset_key_of("a"), "/a");
  EXPECT_EQ(asset_key_of("a//b/"), "/a/b");
  EXPECT_EQ(asset_key_of("./a/./b/."), "/a/b");
  EXPECT_EQ(asset_key_of("a\\b\\\\c"), "/a/b/c");
  EXPECT_EQ(asset_key_of("a/../b"), "/a/../b");
  EXPECT_EQ(asset_key_of("...\\.a"), "/.../.a");
}

// A miss is reported as an empty key. That cannot be confused with a hit, because the keys formed
// from paths begin with a slash.
TEST(AssetLookup, ATableWithoutTheOfflinePageCanMiss) {
  BuiltinPageTable table;
  table.assets.emplace("/offline.js", "go();");
  EXPECT_EQ(resolve_asset("offline.js", table).key, "/offline.js");
  ResolvedAsset missing = resolve_asset("favicon.ico", table);
  EXPECT_TRUE(missing.key.empty());
  EXPECT_TRUE(missing.bytes.empty());
}

}  // namespace
}  // namespace vorna::pages
