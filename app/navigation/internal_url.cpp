/*
 * Sorts an already parsed URL into internal or external, by scheme first and, for http and https,
 * by host as well.
 */
#include "app/navigation/internal_url.h"

namespace vorna::navigation {
namespace {

// The strict size test keeps the index from wrapping: for "a.app.example" (13) and "app.example"
// (11) it is 1, the dot.
bool is_service_host_or_subdomain(std::string_view host, std::string_view service_host) {
  if (host == service_host) return true;
  // The dot is required: "evilapp.example" must not pass for "app.example".
  return host.size() > service_host.size() && host.ends_with(service_host) &&
         host[host.size() - service_host.size() - 1] == '.';
}

}  // namespace

bool is_internal_url(const url::Url& target, std::string_view service_host,
                     std::string_view internal_host) {
  const std::string_view scheme = target.scheme;
  if (scheme == "http" || scheme == "https") {
    // A web URL without a host has nothing to compare, so it counts as external.
    if (!target.host) return false;
    const std::string_view host = *target.host;
    return is_service_host_or_subdomain(host, service_host) || host == internal_host;
  }
  if (scheme == "mailto" || scheme == "tel" || scheme == "whatsapp" || scheme == "tg") {
    return false;
  }
  return true;
}

}  // namespace vorna::navigation
