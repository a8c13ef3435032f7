// The resolver's answer as endpoints: one walk for both platforms. Include it after the
// platform's socket headers (it uses their addrinfo, sockaddr_in, sockaddr_in6 and ntohl).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/probe/address_list.h"

namespace vorna::probe {

// Keeps every IPv4 and IPv6 entry of the list, in the resolver's order, each with `port`.
template <class AddressInfo>
std::vector<Endpoint> endpoints_from_address_info(const AddressInfo* list, std::uint16_t port) {
  std::vector<Endpoint> endpoints;
  for (const AddressInfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr) continue;
    Endpoint endpoint;
    endpoint.port = port;
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in;
      std::memcpy(&in, entry->ai_addr, sizeof(in));
      endpoint.family = Endpoint::Family::V4;
      std::memcpy(endpoint.address.data(), &in.sin_addr, 4);
    } else if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
      sockaddr_in6 in6;
      std::memcpy(&in6, entry->ai_addr, sizeof(in6));
      endpoint.family = Endpoint::Family::V6;
      std::memcpy(endpoint.address.data(), &in6.sin6_addr, 16);
      endpoint.flow_info = ntohl(in6.sin6_flowinfo);
      endpoint.scope_id = in6.sin6_scope_id;
    } else {
      continue;
    }
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

// The endpoint as the platform's socket address; returns its size.
template <class SocketAddress, class Size>
Size socket_address_of(const Endpoint& endpoint, SocketAddress& storage) {
  std::memset(&storage, 0, sizeof(storage));
  if (endpoint.family == Endpoint::Family::V4) {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(endpoint.port);
    std::memcpy(&in.sin_addr, endpoint.address.data(), 4);
    return static_cast<Size>(sizeof(sockaddr_in));
  }
  auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(endpoint.port);
  in6.sin6_flowinfo = htonl(endpoint.flow_info);
  std::memcpy(&in6.sin6_addr, endpoint.address.data(), 16);
  in6.sin6_scope_id = endpoint.scope_id;
  return static_cast<Size>(sizeof(sockaddr_in6));
}

}  // namespace vorna::probe
