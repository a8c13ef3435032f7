// The probe against real sockets on the loopback interface.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/probe/address_list.h"
#include "app/probe/probe.h"
#include "tests/unit/probe/loopback_sockets.h"

namespace vorna::probe {
namespace {

using namespace std::chrono_literals;

// Long enough that a probe which waited where it should not would make the test time out.
constexpr auto GENEROUS = 60s;
constexpr auto SHORT = 300ms;

// A listener that never accepts, with its accept queue filled: the kernel then drops new SYNs,
// as a host that silently drops packets would.
class DroppingListener {
 public:
  DroppingListener() : socket_(*LoopbackSocket::bind_any(false)) {
    EXPECT_EQ(::listen(socket_.fd.get(), 0), 0);
    const Endpoint target = socket_.endpoint();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(socket_.port);
    std::memcpy(&address.sin_addr, target.address.data(), 4);
    // Connect until one handshake no longer completes; the queue is then full.
    for (int i = 0; i < 16; ++i) {
      Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
      ::connect(client.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
      pollfd watch{client.get(), POLLOUT, 0};
      // The first connection always fits in the queue, however slow the machine is.
      const bool completed = ::poll(&watch, 1, i == 0 ? 10000 : 1000) == 1;
      clients_.push_back(std::move(client));
      if (!completed) {
        full_ = true;
        break;
      }
    }
  }
  bool full() const { return full_; }
  Endpoint endpoint() const { return socket_.endpoint(); }
  std::uint16_t port() const { return socket_.port; }

 private:
  LoopbackSocket socket_;
  std::vector<Fd> clients_;
  bool full_ = false;
};

TEST(Probe, AnAcceptingListenerIsReachable) {
  const LoopbackSocket listener = accepting_listener();
  EXPECT_TRUE(probe_reachable("127.0.0.1", listener.port, GENEROUS));
}

TEST(Probe, AnAcceptingListenerOnIpv6LoopbackIsReachable) {
  auto bound = LoopbackSocket::bind_any(true);
  if (!bound) GTEST_SKIP() << "no IPv6 loopback on this machine";
  ASSERT_EQ(::listen(bound->fd.get(), 16), 0);
  EXPECT_TRUE(probe_reachable("::1", bound->port, GENEROUS));
}

TEST(Probe, ARefusedPortIsUnreachable) {
  const LoopbackSocket refused = refusing_port();
  EXPECT_FALSE(probe_reachable("127.0.0.1", refused.port, GENEROUS));
}

TEST(Probe, ARefusedAddressMovesOnToTheNextWithoutWaiting) {
  const LoopbackSocket refused = refusing_port();
  const LoopbackSocket listener = accepting_listener();
  const std::vector<Endpoint> endpoints = {refused.endpoint(), listener.endpoint()};
  EXPECT_TRUE(probe_endpoints(endpoints, GENEROUS));
}

TEST(Probe, AListenerThatDropsConnectionsIsUnreachableAfterTheTimeout) {
  const DroppingListener dropping;
  ASSERT_TRUE(dropping.full()) << "could not fill the listener's accept queue";
  EXPECT_FALSE(probe_reachable("127.0.0.1", dropping.port(), SHORT));
}

TEST(Probe, ADroppingFirstAddressIsFollowedByAnAcceptingSecond) {
  const DroppingListener dropping;
  ASSERT_TRUE(dropping.full()) << "could not fill the listener's accept queue";
  const LoopbackSocket listener = accepting_listener();
  const std::vector<Endpoint> endpoints = {dropping.endpoint(), listener.endpoint()};
  EXPECT_TRUE(probe_endpoints(endpoints, SHORT));
}

bool has_pending_connection(const LoopbackSocket& listener, int wait_ms) {
  pollfd watch{listener.fd.get(), POLLIN, 0};
  return ::poll(&watch, 1, wait_ms) == 1;
}

TEST(Probe, StopsAtTheFirstAddressThatAccepts) {
  const LoopbackSocket first = accepting_listener();
  const LoopbackSocket second = accepting_listener();
  const std::vector<Endpoint> endpoints = {first.endpoint(), second.endpoint()};
  EXPECT_TRUE(probe_endpoints(endpoints, GENEROUS));
  EXPECT_TRUE(has_pending_connection(first, 5000));
  EXPECT_FALSE(has_pending_connection(second, 0));
}

TEST(Probe, AnEmptyAddressListIsUnreachable) {
  EXPECT_FALSE(probe_endpoints({}, GENEROUS));
}

TEST(Probe, AResolverFailureIsUnreachable) {
  EXPECT_FALSE(probe_reachable("nonexistent.invalid", 443, GENEROUS));
  EXPECT_FALSE(probe_reachable("", 443, GENEROUS));
}

TEST(Probe, AHostWithANulIsUnreachableEvenWhenItsPrefixWouldAnswer) {
  const LoopbackSocket listener = accepting_listener();
  ASSERT_TRUE(probe_reachable("localhost", listener.port, GENEROUS));
  EXPECT_FALSE(probe_reachable(std::string("localhost\0", 10), listener.port, GENEROUS));
  EXPECT_FALSE(
      probe_reachable(std::string("localhost\0.evil.example", 23), listener.port, GENEROUS));
}

TEST(Probe, AResolvedNameIsTriedAddressByAddress) {
  // "localhost" may resolve to ::1 before 127.0.0.1; the IPv4 listener must be found either way.
  const LoopbackSocket listener = accepting_listener();
  EXPECT_TRUE(probe_reachable("localhost", listener.port, GENEROUS));
}

}  // namespace
}  // namespace vorna::probe
