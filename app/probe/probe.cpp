/*
 * Chooses a route to the service and tries its hops until one accepts a TCP connection. route_to
 * picks the hops, check_route turns each into addresses and probes them, and check_service_host
 * joins the two for the compiled-in host while recording the way taken. No state is kept here, so
 * each service check asks for the route afresh.
 */
#include "app/probe/probe.h"

#include "app/config/service_host.h"
#include "app/probe/address_list.h"
#include "app/probe/socket_seam.h"
#include "app/probe/system_proxy.h"

namespace vorna::probe {

ProxyRoute route_to(std::string_view host, std::uint16_t port,
                    const std::optional<std::string>& configured_proxy) {
  // Configured text that does not parse counts as no setting, and the system's proxies decide.
  if (configured_proxy) {
    if (auto hop = parse_configured_proxy(*configured_proxy)) return {std::move(*hop)};
  }
  return system_proxy_route(host, port);
}

bool check_route(SocketSeam& sockets, std::string_view host, std::uint16_t port,
                 const ProxyRoute& route, std::chrono::milliseconds timeout_per_address) {
  for (const ProxyHop& hop : route) {
    const auto addresses = hop.direct ? build_address_list(sockets, host, port)
                                      : build_address_list(sockets, hop.host, hop.port);
    if (addresses && probe_endpoints(sockets, *addresses, timeout_per_address)) return true;
  }
  return false;
}

bool probe_reachable(std::string_view host, std::uint16_t port,
                     std::chrono::milliseconds timeout_per_address) {
  return check_route(system_sockets(), host, port, direct_route(), timeout_per_address);
}

bool probe_service_host(const std::optional<std::string>& configured_proxy) {
  return check_service_host(configured_proxy).reachable;
}

CheckOutcome check_service_host(const std::optional<std::string>& configured_proxy) {
  const std::string_view host = config::SERVICE_HOST;
  CheckOutcome outcome;
  // One hop at a time is what check_route does over the whole route, in the same order.
  for (const ProxyHop& hop : route_to(host, SERVICE_PORT, configured_proxy)) {
    const std::string way = hop.direct ? "direct" : "proxy " + describe_first_hop({hop});
    // Each hop goes in as a route of its own, so the result belongs to that hop. A success
    // replaces the names of the hops that failed before it; if p:8080 and then the direct way both
    // fail, the text is "proxy p:8080, then direct".
    if (check_route(system_sockets(), host, SERVICE_PORT, {hop})) {
      outcome.reachable = true;
      outcome.route = way;
      return outcome;
    }
    if (!outcome.route.empty()) outcome.route.append(", then ");
    outcome.route.append(way);
  }
  return outcome;
}

}  // namespace vorna::probe
