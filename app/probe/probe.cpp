#include "app/probe/probe.h"

#include "app/config/service_host.h"
#include "app/probe/address_list.h"

namespace vorna::probe {

bool probe_reachable(std::string_view host, std::uint16_t port,
                     std::chrono::milliseconds timeout_per_address) {
  const auto addresses = build_address_list(host, port);
  if (!addresses) return false;
  return probe_endpoints(*addresses, timeout_per_address);
}

bool probe_service_host() {
  return probe_reachable(config::SERVICE_HOST, SERVICE_PORT);
}

}  // namespace vorna::probe
