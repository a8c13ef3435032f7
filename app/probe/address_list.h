// The address list of the probe and the loop over it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace vorna::probe {

struct Endpoint {
  enum class Family { V4, V6 };
  Family family = Family::V4;
  std::array<std::uint8_t, 16> address{};  // network byte order; IPv4 uses the first 4 bytes
  std::uint16_t port = 0;
  std::uint32_t flow_info = 0;  // IPv6 only
  std::uint32_t scope_id = 0;   // IPv6 only

  bool operator==(const Endpoint&) const = default;
};

// Dotted decimal, exactly four parts of 0-255 without leading zeros.
std::optional<Endpoint> parse_ipv4_literal(std::string_view text, std::uint16_t port);

// RFC 4291 text form without brackets or zone: up to eight groups of 1-4 hex digits, one "::"
// standing for at least one zero group, optionally ending in a dotted-decimal IPv4 address.
std::optional<Endpoint> parse_ipv6_literal(std::string_view text, std::uint16_t port);

class SocketSeam;

// An IPv4 literal, else an IPv6 literal, else the resolver's IPv4/IPv6 answers in its order.
// Nothing when the host holds a NUL or the resolver fails.
std::optional<std::vector<Endpoint>> build_address_list(SocketSeam& sockets, std::string_view host,
                                                        std::uint16_t port);
std::optional<std::vector<Endpoint>> build_address_list(std::string_view host, std::uint16_t port);

// Tries each endpoint in order, one at a time, each for at most `timeout`; true at the first
// connection that completes. Every socket is closed before the next attempt starts.
bool probe_endpoints(SocketSeam& sockets, std::span<const Endpoint> endpoints,
                     std::chrono::milliseconds timeout);
bool probe_endpoints(std::span<const Endpoint> endpoints, std::chrono::milliseconds timeout);

}  // namespace vorna::probe
