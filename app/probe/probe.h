// Service reachability check: does a host accept a TCP connection, the way the web view would
// go there (directly or through a proxy)? Opens and closes connections only; sends nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/probe/proxy_route.h"

namespace vorna::probe {

class SocketSeam;

inline constexpr std::uint16_t SERVICE_PORT = 443;
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{3000};

// The way the web view goes to https://HOST:PORT/: a proxy named in the window configuration
// wins; else the system's proxies; a failure to ask is the direct way.
ProxyRoute route_to(std::string_view host, std::uint16_t port,
                    const std::optional<std::string>& configured_proxy);

// Tries the route's hops in order and stops at the first that connects: a direct hop connects
// to the host itself, a proxy hop to the proxy (which shows that the proxy answers, not what
// lies behind it). Each hop's addresses are tried one at a time, in resolver order, each for
// at most `timeout_per_address`. Every failure (resolution, NUL in a name, socket, connect,
// wait) counts as a failed hop, silently.
bool check_route(SocketSeam& sockets, std::string_view host, std::uint16_t port,
                 const ProxyRoute& route,
                 std::chrono::milliseconds timeout_per_address = CONNECT_TIMEOUT);

// The direct way only, on this platform's sockets.
bool probe_reachable(std::string_view host, std::uint16_t port,
                     std::chrono::milliseconds timeout_per_address = CONNECT_TIMEOUT);

// The program's check: the compiled-in service host on port 443, the way the web view goes.
bool probe_service_host(const std::optional<std::string>& configured_proxy);

// The same check, telling which way it went: the hop that connected ("direct" or the proxy's
// "host:port"), or every hop tried when none did, joined by ", then ".
struct CheckOutcome {
  bool reachable = false;
  std::string route;
};
CheckOutcome check_service_host(const std::optional<std::string>& configured_proxy);

}  // namespace vorna::probe
