/*
 * Turns proxy settings in several text forms into ordered routes of hops, and decides whether a
 * bypass list exempts a host. The URI, configured and static forms differ in the schemes they
 * accept, but all end in parse_authority, which extracts host and port. Entries that cannot be
 * read are skipped, and the two list parsers fall back to the direct way when nothing remains. The
 * functions work on their arguments alone and keep no state.
 */
#include "app/probe/proxy_route.h"

#include <algorithm>
#include <charconv>

#include "base/wildcard.h"

namespace vorna::probe {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale as std::tolower's does.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

// Rejects empty names, control characters, spaces, DEL and URL punctuation. The cast matters where
// char is signed: bytes above 0x7f would otherwise be negative and count as control characters.
bool usable_host(std::string_view host) {
  if (host.empty()) return false;
  return std::none_of(host.begin(), host.end(), [](char c) {
    return static_cast<unsigned char>(c) <= ' ' || c == '@' || c == '/' || c == '\\' || c == '[' ||
           c == ']' || c == 0x7f;
  });
}

// The whole text must be a number from 1 to 65535: "0", "443x", "70000" and the empty text all
// give nothing.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  std::uint16_t port = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc{} || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

// "[user[:password]@]host[:port][/...]": the host and port; the user information is dropped
// here and goes nowhere.
std::optional<ProxyHop> parse_authority(std::string_view text, std::uint16_t default_port) {
  text = text.substr(0, text.find_first_of("/?#"));
  // The last '@' ends the user information, so a password holding '@' is dropped whole:
  // "u:p@ss@proxy:3128/x" is first cut to "u:p@ss@proxy:3128" and then to "proxy:3128".
  if (const auto at = text.rfind('@'); at != std::string_view::npos) text = text.substr(at + 1);
  ProxyHop hop;
  hop.direct = false;
  std::string_view host;
  std::string_view port_text;
  bool has_port = false;
  if (text.starts_with('[')) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    // Brackets are accepted around IPv6 addresses only, so a bracketed text without a colon is
    // refused.
    if (host.find(':') == std::string_view::npos) return std::nullopt;
    const std::string_view after = text.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return std::nullopt;
      port_text = after.substr(1);
      has_port = true;
    }
    if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
      return std::nullopt;
    }
  } else {
    // The first colon ends the host, so IPv6 without brackets fails: "fe80::1" splits into host
    // "fe80" and port text ":1", which parse_port refuses.
    const auto colon = text.find(':');
    host = text.substr(0, colon);
    if (colon != std::string_view::npos) {
      port_text = text.substr(colon + 1);
      has_port = true;
    }
    if (!usable_host(host) || host.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (host.empty()) return std::nullopt;
  hop.host = std::string(host);
  // A colon with nothing after it, as in "proxy:", means the default port; a port that is present
  // but invalid rejects the entry.
  if (has_port && !port_text.empty()) {
    const auto port = parse_port(port_text);
    if (!port) return std::nullopt;
    hop.port = *port;
  } else {
    hop.port = default_port;
  }
  return hop;
}

struct SchemePort {
  std::string_view scheme;
  std::uint16_t port;
};

constexpr SchemePort RESOLVER_SCHEMES[] = {{"http", 80},     {"https", 443},    {"socks", 1080},
                                           {"socks4", 1080}, {"socks4a", 1080}, {"socks5", 1080}};

bool is_separator(char c) {
  return c == ';' || c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Calls each for every non-empty run between separators, so repeated or trailing separators yield
// no entries. The views point into list, and a return inside the callback ends that entry only,
// not the walk.
template <class Each>
void for_each_entry(std::string_view list, Each each) {
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && is_separator(list[i])) ++i;
    const std::size_t start = i;
    while (i < list.size() && !is_separator(list[i])) ++i;
    if (i > start) each(list.substr(start, i - start));
  }
}

}  // namespace

std::optional<ProxyHop> parse_proxy_uri(std::string_view uri) {
  const auto colon = uri.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lowered(uri.substr(0, colon));
  if (scheme == "direct") return ProxyHop{};
  for (const auto& known : RESOLVER_SCHEMES) {
    if (scheme == known.scheme) return parse_authority(uri.substr(colon + 3), known.port);
  }
  return std::nullopt;
}

ProxyRoute route_from_uris(const std::vector<std::string>& uris) {
  ProxyRoute route;
  for (const auto& uri : uris) {
    if (auto hop = parse_proxy_uri(uri)) route.push_back(std::move(*hop));
  }
  return route.empty() ? direct_route() : route;
}

std::optional<ProxyHop> parse_configured_proxy(std::string_view url) {
  const auto colon = url.find("://");
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string scheme = lowered(url.substr(0, colon));
  if (scheme != "http" && scheme != "socks5") return std::nullopt;
  return parse_authority(url.substr(colon + 3), scheme == "http" ? 80 : 1080);
}

// Sorts entries into three lists and joins them at the end, so the kind of entry outranks its
// position: "socks=d;c:3;http=a:1;https=b:2" gives b:2, c:3, d:1080.
ProxyRoute route_from_static_proxy(std::string_view list) {
  ProxyRoute for_https;
  ProxyRoute general;
  ProxyRoute socks;
  for_each_entry(list, [&](std::string_view entry) {
    ProxyRoute* into = &general;
    std::uint16_t default_port = 80;
    if (const auto equals = entry.find('='); equals != std::string_view::npos) {
      const std::string scheme = lowered(entry.substr(0, equals));
      entry = entry.substr(equals + 1);
      if (scheme == "https") {
        into = &for_https;
      } else if (scheme == "socks") {
        into = &socks;
        default_port = 1080;
      } else {
        return;  // a proxy for another scheme
      }
    }
    // A URL prefix is only checked and cut off; the default port still follows from the key before
    // '='.
    if (const auto colon = entry.find("://"); colon != std::string_view::npos) {
      const std::string scheme = lowered(entry.substr(0, colon));
      if (scheme != "http" && scheme != "https") return;
      entry = entry.substr(colon + 3);
    }
    if (auto hop = parse_authority(entry, default_port)) into->push_back(std::move(*hop));
  });
  ProxyRoute route = std::move(for_https);
  route.insert(route.end(), general.begin(), general.end());
  route.insert(route.end(), socks.begin(), socks.end());
  return route.empty() ? direct_route() : route;
}

bool bypasses(std::string_view bypass_list, std::string_view host, std::uint16_t port) {
  bool found = false;
  for_each_entry(bypass_list, [&](std::string_view entry) {
    // for_each_entry cannot be stopped early, so after a match the remaining entries are passed
    // over here. Without this, a later entry could reset found.
    if (found) return;
    const std::string pattern_text = lowered(entry);
    std::string_view pattern = pattern_text;
    if (pattern == "<local>") {
      // The colon test keeps IPv6 addresses, which may hold no dot, from counting as local names.
      found = host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos;
      return;
    }
    if (pattern.starts_with('<')) return;  // other special entries name no host
    if (const auto colon = pattern.find("://"); colon != std::string_view::npos) {
      if (pattern.substr(0, colon) != "https") return;
      pattern = pattern.substr(colon + 3);
    }
    // A port at the end of the entry ("host:443"); an IPv6 address only in brackets.
    const auto bracket = pattern.rfind(']');
    const auto colon = pattern.rfind(':');
    // With a bracket, the last colon must follow it, as in "[::1]:443". Without one, the first and
    // last colon must be the same, so the bare "::1" is taken as an address without a port.
    const bool has_port =
        colon != std::string_view::npos &&
        (bracket != std::string_view::npos ? colon > bracket : pattern.find(':') == colon);
    if (has_port) {
      const auto wanted = parse_port(pattern.substr(colon + 1));
      if (!wanted || *wanted != port) return;
      pattern = pattern.substr(0, colon);
    }
    // Brackets go because the host is given without them; https_url adds them itself.
    if (pattern.starts_with('[') && pattern.ends_with(']')) {
      pattern = pattern.substr(1, pattern.size() - 2);
    }
    // ".example.com" stands for every name under example.com.
    std::string expanded;
    if (pattern.starts_with('.')) expanded.push_back('*');
    expanded.append(pattern);
    found = wildcard_match(expanded, host, LetterCase::Ignored);
  });
  return found;
}

std::string https_url(std::string_view host, std::uint16_t port) {
  std::string url = "https://";
  const bool ipv6 = host.find(':') != std::string_view::npos;
  if (ipv6) url.push_back('[');
  url.append(host);
  if (ipv6) url.push_back(']');
  if (port != 443) {
    url.push_back(':');
    url.append(std::to_string(port));
  }
  url.push_back('/');
  return url;
}

std::string describe_first_hop(const ProxyRoute& route) {
  // Only the first hop counts: a route that starts direct reads "none" even if proxies follow, and
  // so does an empty one.
  if (route.empty() || route.front().direct) return "none";
  const ProxyHop& hop = route.front();
  std::string text;
  const bool ipv6 = hop.host.find(':') != std::string::npos;
  if (ipv6) text.push_back('[');
  text.append(hop.host);
  if (ipv6) text.push_back(']');
  text.push_back(':');
  text.append(std::to_string(hop.port));
  return text;
}

}  // namespace vorna::probe
