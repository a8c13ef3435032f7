// Which way the web view goes to the service: an ordered list of hops, each either the direct
// way or a proxy. The check tries the hops in this order. A hop never holds credentials, so
// whatever prints or logs one cannot leak them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::probe {

struct ProxyHop {
  bool direct = true;
  std::string host;  // the proxy's host: a name or an address without brackets
  std::uint16_t port = 0;

  bool operator==(const ProxyHop&) const = default;
};

using ProxyRoute = std::vector<ProxyHop>;

inline ProxyRoute direct_route() {
  return {ProxyHop{}};
}

// One proxy URI as GLib's proxy resolver gives it: "direct://", or "http://", "https://",
// "socks://", "socks4://", "socks4a://", "socks5://" with an authority (user information
// dropped, IPv6 in brackets, the scheme's usual port when none is given). Nothing for any
// other form.
std::optional<ProxyHop> parse_proxy_uri(std::string_view uri);

// A resolver's list in its order; entries the check cannot use are skipped, and a list with
// nothing usable is the direct way.
ProxyRoute route_from_uris(const std::vector<std::string>& uris);

// The proxy named in a window configuration, in the forms the web view takes there
// ("http://host:port", "socks5://host:port"); nothing for any other text.
std::optional<ProxyHop> parse_configured_proxy(std::string_view url);

// A Windows static proxy string ("host:port", "https=host:port;http=...", entries separated by
// ";" or white space) for https addresses: the "https=" entries first, then the general ones,
// then "socks=" ones; entries for other schemes are left out. Nothing usable: the direct way.
ProxyRoute route_from_static_proxy(std::string_view list);

// Whether a Windows proxy bypass list (entries separated by ";", "," or white space, "*"
// wildcards, "<local>" for names without a dot) names `host` reached on `port`.
bool bypasses(std::string_view bypass_list, std::string_view host, std::uint16_t port);

// "https://HOST/" (":PORT" when not 443; an IPv6 address in brackets): the address whose way
// the system is asked for.
std::string https_url(std::string_view host, std::uint16_t port);

// "none" when the route begins the direct way, else the first proxy as "host:port" with an
// IPv6 address in brackets.
std::string describe_first_hop(const ProxyRoute& route);

}  // namespace vorna::probe
