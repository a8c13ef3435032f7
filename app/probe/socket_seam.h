// The check's operating-system calls, one small implementation per platform. The steps around
// them (literal addresses, the order of attempts, the wait per address, closing) are portable
// and live in address_list.cpp, so that both platforms walk the addresses the same way.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/probe/address_list.h"

namespace vorna::probe {

class SocketSeam {
 public:
  using Handle = std::intptr_t;
  enum class Start { Connected, InProgress, Failed };
  enum class Wait { Connected, Failed, TimedOut };

  virtual ~SocketSeam() = default;

  // The resolver's IPv4/IPv6 answers for a host (no NUL inside), in its order, each with `port`.
  virtual std::optional<std::vector<Endpoint>> resolve(const std::string& host,
                                                       std::uint16_t port) = 0;
  // A TCP stream socket of the endpoint's family that child processes do not inherit.
  virtual std::optional<Handle> open(Endpoint::Family family) = 0;
  // Starts a connection without blocking and leaves the socket blocking again.
  virtual Start start_connect(Handle socket, const Endpoint& endpoint) = 0;
  // Waits at most `timeout` for a started connection to complete or fail.
  virtual Wait wait_connected(Handle socket, std::chrono::milliseconds timeout) = 0;
  virtual void close(Handle socket) = 0;
};

// This platform's sockets (POSIX or Winsock). Stateless, safe from any thread.
SocketSeam& system_sockets();

}  // namespace vorna::probe
