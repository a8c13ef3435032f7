// Service reachability probe: does a host accept a TCP connection? Opens and closes
// connections only; sends nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

namespace vorna::probe {

inline constexpr std::uint16_t SERVICE_PORT = 443;
inline constexpr std::chrono::milliseconds CONNECT_TIMEOUT{3000};

// Tries the host's addresses one at a time, in resolver order, each for at most
// `timeout_per_address`, and stops at the first that accepts. Every failure (resolution, NUL in
// the host, socket, connect, wait) counts as unreachable, silently.
bool probe_reachable(std::string_view host, std::uint16_t port,
                     std::chrono::milliseconds timeout_per_address = CONNECT_TIMEOUT);

// The program's probe: the compiled-in service host on port 443.
bool probe_service_host();

}  // namespace vorna::probe
