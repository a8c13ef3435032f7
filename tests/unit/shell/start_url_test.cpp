/*
 * Follows a window's start page through two steps: resolve_start_url turns a StartUrl into a full
 * URL, and origin_of reduces that URL to the origin of the window. The internal origin matters
 * only for built-in pages; external and custom scheme addresses bring their own. Either step can
 * fail, and the result then holds an error instead of a value.
 */
#include "shell/core/start_url.h"

#include <gtest/gtest.h>

namespace vorna::shell {
namespace {

struct StartCase {
  StartUrl start;
  std::string internal_origin;
  std::string url;     // empty: must fail
  std::string origin;  // of that URL
};

TEST(StartUrl, ResolvesEachKindAndItsWindowOrigin) {
  const StartCase cases[] = {
      // The offline page opens at the root of the internal origin.
      {StartUrl::builtin_page("index.html"), "vorna://localhost", "vorna://localhost/",
       "vorna://localhost"},
      {StartUrl::builtin_page("/index.html"), "http://vorna.localhost", "http://vorna.localhost/",
       "http://vorna.localhost"},
      {StartUrl::builtin_page("docs/index.html"), "vorna://localhost", "vorna://localhost/docs/",
       "vorna://localhost"},
      {StartUrl::builtin_page("myindex.html"), "vorna://localhost",
       "vorna://localhost/myindex.html", "vorna://localhost"},
      {StartUrl::builtin_page("/offline.js"), "vorna://localhost", "vorna://localhost/offline.js",
       "vorna://localhost"},
      // A path that begins with "//" must not become a host.
      {StartUrl::builtin_page("//evil.example/x"), "vorna://localhost",
       "vorna://localhost/evil.example/x", "vorna://localhost"},
      {StartUrl::builtin_page(""), "vorna://localhost", "vorna://localhost/", "vorna://localhost"},
      {StartUrl::external("https://app.vornasaham.com/select"), "vorna://localhost",
       "https://app.vornasaham.com/select", "https://app.vornasaham.com"},
      {StartUrl::external("https://example.com:443/a"), "vorna://localhost",
       "https://example.com:443/a", "https://example.com"},
      {StartUrl::external("http://example.com:8080/a?q#f"), "vorna://localhost",
       "http://example.com:8080/a?q#f", "http://example.com:8080"},
      {StartUrl::custom_scheme("vorna://localhost:9/page"), "vorna://localhost",
       "vorna://localhost:9/page", "vorna://localhost:9"},
      {StartUrl::external("not a url"), "vorna://localhost", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start.value);
    const auto url = resolve_start_url(c.start, c.internal_origin);
    // A failed result has no URL to take an origin from, so the case ends here.
    if (c.url.empty()) {
      EXPECT_FALSE(url.ok());
      continue;
    }
    ASSERT_TRUE(url.ok()) << url.message();
    EXPECT_EQ(*url, c.url);
    const auto origin = origin_of(*url);
    ASSERT_TRUE(origin.ok()) << origin.message();
    EXPECT_EQ(*origin, c.origin);
  }
}

// The first two are well-formed URLs that have no host, and the empty text is no URL at all; each
// must give an error and not an empty origin.
TEST(StartUrl, UrlsWithoutAHostHaveNoWindowOrigin) {
  EXPECT_FALSE(origin_of("about:blank").ok());
  EXPECT_FALSE(origin_of("data:text/html,x").ok());
  EXPECT_FALSE(origin_of("").ok());
}

}  // namespace
}  // namespace vorna::shell
