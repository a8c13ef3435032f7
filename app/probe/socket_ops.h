// The probe's operating-system calls; one implementation per platform.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "app/probe/address_list.h"

namespace vorna::probe::os {

// Resolves a host (no NUL inside) with family unspecified and stream sockets.
std::optional<std::vector<Endpoint>> resolve(const std::string& host, std::uint16_t port);

// One connection attempt of at most `timeout`; the socket is closed before returning.
bool connect_within(const Endpoint& endpoint, std::chrono::milliseconds timeout);

}  // namespace vorna::probe::os
