// Proxy lists as the systems give them, turned into the hops the check tries.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/probe/proxy_route.h"

namespace vorna::probe {
namespace {

ProxyHop via(std::string host, std::uint16_t port) {
  return ProxyHop{false, std::move(host), port};
}
const ProxyHop DIRECT{};

TEST(ProxyRoute, ResolverUrisBecomeHopsWithoutCredentials) {
  struct Case {
    std::string uri;
    std::optional<ProxyHop> hop;
  };
  const Case cases[] = {
      {"direct://", DIRECT},
      {"http://proxy.example:3128", via("proxy.example", 3128)},
      {"http://proxy.example:3128/", via("proxy.example", 3128)},
      {"HTTP://Proxy.Example:3128", via("Proxy.Example", 3128)},
      {"http://user:secret@proxy.example:3128/", via("proxy.example", 3128)},
      {"http://us@r:se@cret@proxy.example:1", via("proxy.example", 1)},
      {"http://[2001:db8::1]:8080", via("2001:db8::1", 8080)},
      {"http://[::1]", via("::1", 80)},
      {"http://proxy.example", via("proxy.example", 80)},
      {"https://proxy.example", via("proxy.example", 443)},
      {"socks://s.example", via("s.example", 1080)},
      {"socks4a://s.example:9", via("s.example", 9)},
      {"socks5://10.0.0.1:1080", via("10.0.0.1", 1080)},
      {"ftp://proxy.example:21", std::nullopt},
      {"http://:3128", std::nullopt},
      {"http://proxy.example:0", std::nullopt},
      {"http://proxy.example:65536", std::nullopt},
      {"http://proxy.example:31x8", std::nullopt},
      {"http://2001:db8::1:8080", std::nullopt},
      {"http://[::1", std::nullopt},
      {"http://[not-v6]:1", std::nullopt},
      {"proxy.example:3128", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(parse_proxy_uri(c.uri), c.hop);
  }
}

TEST(ProxyRoute, ResolverListKeepsItsOrderAndFallsBackToDirect) {
  struct Case {
    std::vector<std::string> uris;
    ProxyRoute route;
  };
  const Case cases[] = {
      {{"http://a.example:1", "direct://"}, {via("a.example", 1), DIRECT}},
      {{"direct://", "http://a.example:1"}, {DIRECT, via("a.example", 1)}},
      {{"ftp://x.example", "socks5://b.example:2", "http://a.example:1"},
       {via("b.example", 2), via("a.example", 1)}},
      {{"ftp://x.example"}, {DIRECT}},
      {{}, {DIRECT}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(route_from_uris(c.uris), c.route);
  }
}

TEST(ProxyRoute, ConfiguredProxyTakesTheFormsTheWebViewTakes) {
  EXPECT_EQ(parse_configured_proxy("http://h.example:1"), via("h.example", 1));
  EXPECT_EQ(parse_configured_proxy("socks5://u:p@h.example:2"), via("h.example", 2));
  EXPECT_EQ(parse_configured_proxy("https://h.example:3"), std::nullopt);
  EXPECT_EQ(parse_configured_proxy("h.example:4"), std::nullopt);
}

TEST(ProxyRoute, WindowsStaticProxyPutsHttpsEntriesFirst) {
  struct Case {
    std::string list;
    ProxyRoute route;
  };
  const Case cases[] = {
      {"proxy.example:8080", {via("proxy.example", 8080)}},
      {"proxy.example", {via("proxy.example", 80)}},
      {"http://proxy.example:3128", {via("proxy.example", 3128)}},
      {"user:pw@proxy.example:1", {via("proxy.example", 1)}},
      {"http=h.example:80;g.example:1;https=s.example:443",
       {via("s.example", 443), via("g.example", 1)}},
      {"socks=k.example https=s.example:1", {via("s.example", 1), via("k.example", 1080)}},
      {"HTTPS=s.example:1 https=t.example:2", {via("s.example", 1), via("t.example", 2)}},
      {"http=h.example:80;ftp=f.example:21", {DIRECT}},
      {"ftp://f.example:21", {DIRECT}},
      {"", {DIRECT}},
      {" ; ", {DIRECT}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    EXPECT_EQ(route_from_static_proxy(c.list), c.route);
  }
}

TEST(ProxyRoute, WindowsBypassListMatchesNamesPortsAndLocalNames) {
  struct Case {
    std::string list;
    std::string host;
    std::uint16_t port;
    bool bypassed;
  };
  const Case cases[] = {
      {"<local>", "intranet", 443, true},
      {"<local>", "app.example.com", 443, false},
      {"<local>", "::1", 443, false},
      {"*.example.com", "app.example.com", 443, true},
      {"*.example.com", "example.com", 443, false},
      {".example.com", "a.b.example.com", 443, true},
      {"APP.Example.com", "app.EXAMPLE.com", 443, true},
      {"app.example.com", "app.example.com.evil", 443, false},
      {"other.test; app.example.com", "app.example.com", 443, true},
      {"other.test,app.example.com", "app.example.com", 443, true},
      {"app.example.com:8443", "app.example.com", 443, false},
      {"app.example.com:443", "app.example.com", 443, true},
      {"https://app.example.com", "app.example.com", 443, true},
      {"http://app.example.com", "app.example.com", 443, false},
      {"10.*", "10.1.2.3", 443, true},
      {"[::1]", "::1", 443, true},
      {"[::1]:443", "::1", 443, true},
      {"<-loopback>", "app.example.com", 443, false},
      {"", "app.example.com", 443, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + " / " + c.host);
    EXPECT_EQ(bypasses(c.list, c.host, c.port), c.bypassed);
  }
}

TEST(ProxyRoute, DescriptionNamesTheFirstProxyAndNeverItsCredentials) {
  EXPECT_EQ(describe_first_hop({DIRECT}), "none");
  EXPECT_EQ(describe_first_hop({}), "none");
  EXPECT_EQ(describe_first_hop({DIRECT, via("p.example", 1)}), "none");
  EXPECT_EQ(describe_first_hop({via("p.example", 3128), DIRECT}), "p.example:3128");
  EXPECT_EQ(describe_first_hop({via("2001:db8::1", 8080)}), "[2001:db8::1]:8080");
  for (const std::string uri :
       {"http://alice:s3cr3t@p.example:3128", "http://s3cr3t@p.example:3128"}) {
    const auto hop = parse_proxy_uri(uri);
    ASSERT_TRUE(hop);
    EXPECT_EQ(describe_first_hop({*hop}), "p.example:3128");
    EXPECT_EQ(hop->host.find("s3cr3t"), std::string::npos);
  }
  const auto route = route_from_static_proxy("https=alice:s3cr3t@p.example:1");
  EXPECT_EQ(describe_first_hop(route), "p.example:1");
}

}  // namespace
}  // namespace vorna::probe
