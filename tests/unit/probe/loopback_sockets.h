// TCP sockets on ephemeral loopback ports, for the tests of the reachability check and of
// the vorna-probe tool.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "app/probe/address_list.h"

namespace vorna::probe {

// An owned file descriptor, closed with its owner.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// A TCP socket bound to an ephemeral loopback port.
struct LoopbackSocket {
  Fd fd;
  std::uint16_t port = 0;
  bool ipv6 = false;

  static std::optional<LoopbackSocket> bind_any(bool ipv6) {
    LoopbackSocket s{Fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)), 0,
                     ipv6};
    if (s.fd.get() < 0) return std::nullopt;
    sockaddr_storage storage{};
    socklen_t size;
    if (ipv6) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
      in6.sin6_family = AF_INET6;
      in6.sin6_addr = in6addr_loopback;
      size = sizeof(in6);
    } else {
      auto& in = reinterpret_cast<sockaddr_in&>(storage);
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof(in);
    }
    if (::bind(s.fd.get(), reinterpret_cast<sockaddr*>(&storage), size) != 0) return std::nullopt;
    if (::getsockname(s.fd.get(), reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
      return std::nullopt;
    }
    s.port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                        : reinterpret_cast<sockaddr_in&>(storage).sin_port);
    return s;
  }

  Endpoint endpoint() const {
    auto parsed = ipv6 ? parse_ipv6_literal("::1", port) : parse_ipv4_literal("127.0.0.1", port);
    return *parsed;
  }
};

// The kernel completes handshakes for a listening socket whether or not it ever accepts.
inline LoopbackSocket accepting_listener(bool ipv6 = false) {
  auto s = LoopbackSocket::bind_any(ipv6);
  EXPECT_TRUE(s);
  EXPECT_EQ(::listen(s->fd.get(), 16), 0);
  return std::move(*s);
}

// Bound but not listening: connections are refused at once.
inline LoopbackSocket refusing_port() {
  auto s = LoopbackSocket::bind_any(false);
  EXPECT_TRUE(s);
  return std::move(*s);
}

}  // namespace vorna::probe
