// The portable check over a scripted socket seam: the order of hops and addresses, the wait
// per address, and that every socket is closed before the next attempt.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "app/probe/address_list.h"
#include "app/probe/probe.h"
#include "app/probe/socket_seam.h"

namespace vorna::probe {
namespace {

using namespace std::chrono_literals;

// The plain forms are settled by the connect call itself. The Later forms and Drops leave it in
// progress, so their outcome comes from the wait.
enum class Peer { Accepts, AcceptsLater, Refuses, RefusesLater, Drops };

Endpoint v4(std::uint8_t last, std::uint16_t port) {
  Endpoint endpoint;
  endpoint.address = {10, 0, 0, last};
  endpoint.port = port;
  return endpoint;
}

std::string text(const Endpoint& endpoint) {
  if (endpoint.family == Endpoint::Family::V6) return "v6:" + std::to_string(endpoint.port);
  return std::to_string(endpoint.address[3]) + ":" + std::to_string(endpoint.port);
}

// Names resolve from a table; each address behaves as scripted (by its last byte). Every call
// is logged; a wait logs the time it was given instead of taking it.
class ScriptedSockets final : public SocketSeam {
 public:
  std::map<std::string, std::vector<Endpoint>> names;
  std::map<std::uint8_t, Peer> peers;
  std::vector<std::string> log;
  // Goes up on open and down on close, so zero at the end means that the two balance.
  int open_sockets = 0;

  std::optional<std::vector<Endpoint>> resolve(const std::string& host,
                                               std::uint16_t port) override {
    // Logged before the lookup, so names that fail to resolve appear in the log as well.
    log.push_back("resolve " + host);
    const auto found = names.find(host);
    if (found == names.end()) return std::nullopt;
    auto endpoints = found->second;
    // The requested port replaces the one in the table, which is why the tables can write 0.
    for (auto& endpoint : endpoints) endpoint.port = port;
    return endpoints;
  }
  bool v6_sockets = true;

  // A successful open is not logged and shows only in the counter. A refused one logs "no socket"
  // and leaves the counter alone, so no close is due for it.
  std::optional<Handle> open(Endpoint::Family family) override {
    if (family == Endpoint::Family::V6 && !v6_sockets) {
      log.push_back("no socket");
      return std::nullopt;
    }
    ++open_sockets;
    // Each socket gets the same handle, since the other calls ignore its value.
    return 7;
  }
  Start start_connect(Handle, const Endpoint& endpoint) override {
    // The wait receives only the handle, so the endpoint is kept here for looking up its script.
    // This works because one connection is tried at a time.
    current_ = endpoint;
    log.push_back("connect " + text(endpoint));
    switch (peer(endpoint)) {
      case Peer::Accepts:
        return Start::Connected;
      case Peer::Refuses:
        return Start::Failed;
      default:
        return Start::InProgress;
    }
  }
  Wait wait_connected(Handle, std::chrono::milliseconds timeout) override {
    // The timeout becomes part of the log, so the tables check its length without the test taking
    // that time.
    log.push_back("wait " + std::to_string(timeout.count()) + " ms");
    switch (peer(current_)) {
      case Peer::AcceptsLater:
        return Wait::Connected;
      case Peer::RefusesLater:
        return Wait::Failed;
      default:
        return Wait::TimedOut;
    }
  }
  void close(Handle) override {
    --open_sockets;
    log.push_back("close");
  }

 private:
  Peer peer(const Endpoint& endpoint) const {
    const auto found = peers.find(endpoint.address[3]);
    // An address missing from the script behaves as if it dropped packets, so an unexpected
    // attempt shows up as a wait.
    return found == peers.end() ? Peer::Drops : found->second;
  }
  Endpoint current_;
};

struct Case {
  std::string name;
  ProxyRoute route;
  std::map<std::string, std::vector<Endpoint>> names;
  std::map<std::uint8_t, Peer> peers;
  bool reachable;
  // The complete expected call log, in order. A call too many, too few or out of place fails the
  // case.
  std::vector<std::string> log;
};

// Builds a hop through a proxy; a default-built ProxyHop stands for the direct way in the tables.
ProxyHop via(std::string host, std::uint16_t port) {
  return ProxyHop{false, std::move(host), port};
}

TEST(CheckRoute, TriesHopsThenAddressesInOrderWithThreeSecondsEach) {
  const ProxyHop direct{};
  const Case cases[] = {
      {"direct: the first address accepts",
       {direct},
       {{"service.test", {v4(1, 0), v4(2, 0)}}},
       {{1, Peer::Accepts}},
       true,
       {"resolve service.test", "connect 1:443", "close"}},
      {"direct: a dropping address costs its 3 s, the next accepts",
       {direct},
       {{"service.test", {v4(1, 0), v4(2, 0)}}},
       {{1, Peer::Drops}, {2, Peer::AcceptsLater}},
       true,
       {"resolve service.test", "connect 1:443", "wait 3000 ms", "close", "connect 2:443",
        "wait 3000 ms", "close"}},
      {"direct: a refusal moves on at once",
       {direct},
       {{"service.test", {v4(1, 0), v4(2, 0), v4(3, 0)}}},
       {{1, Peer::Refuses}, {2, Peer::RefusesLater}, {3, Peer::Accepts}},
       true,
       {"resolve service.test", "connect 1:443", "close", "connect 2:443", "wait 3000 ms", "close",
        "connect 3:443", "close"}},
      {"direct: the resolver fails", {direct}, {}, {}, false, {"resolve service.test"}},
      {"a proxy that connects ends the check before the service's name is looked up",
       {via("proxy.test", 3128), direct},
       {{"proxy.test", {v4(5, 0)}}, {"service.test", {v4(1, 0)}}},
       {{5, Peer::AcceptsLater}, {1, Peer::Accepts}},
       true,
       {"resolve proxy.test", "connect 5:3128", "wait 3000 ms", "close"}},
      {"an unknown proxy name, then a dropping proxy, then the direct way",
       {via("gone.test", 8080), via("proxy.test", 3128), direct},
       {{"proxy.test", {v4(5, 0)}}, {"service.test", {v4(1, 0)}}},
       {{5, Peer::Drops}, {1, Peer::Accepts}},
       true,
       {"resolve gone.test", "resolve proxy.test", "connect 5:3128", "wait 3000 ms", "close",
        "resolve service.test", "connect 1:443", "close"}},
      {"a proxy given as an address is not looked up",
       {via("10.0.0.9", 1080)},
       {},
       {{9, Peer::Refuses}},
       false,
       {"connect 9:1080", "close"}},
      {"every hop fails",
       {via("proxy.test", 3128), direct},
       {{"proxy.test", {v4(5, 0)}}, {"service.test", {v4(1, 0), v4(2, 0)}}},
       {{5, Peer::Refuses}, {1, Peer::Drops}, {2, Peer::RefusesLater}},
       false,
       {"resolve proxy.test", "connect 5:3128", "close", "resolve service.test", "connect 1:443",
        "wait 3000 ms", "close", "connect 2:443", "wait 3000 ms", "close"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh seam for each case keeps the log and the counter from carrying over.
    ScriptedSockets sockets;
    sockets.names = c.names;
    sockets.peers = c.peers;
    EXPECT_EQ(check_route(sockets, "service.test", 443, c.route), c.reachable);
    EXPECT_EQ(sockets.log, c.log);
    EXPECT_EQ(sockets.open_sockets, 0);
  }
}

TEST(CheckRoute, AnAddressWithoutASocketIsSkipped) {
  ScriptedSockets sockets;
  sockets.v6_sockets = false;
  sockets.peers = {{1, Peer::Accepts}};
  Endpoint v6;
  v6.family = Endpoint::Family::V6;
  v6.port = 443;
  const Endpoint endpoints[] = {v6, v4(1, 443)};
  EXPECT_TRUE(probe_endpoints(sockets, endpoints, 3000ms));
  // No close follows "no socket", because nothing was opened; the check goes straight on to the
  // IPv4 address.
  EXPECT_EQ(sockets.log, (std::vector<std::string>{"no socket", "connect 1:443", "close"}));
  EXPECT_EQ(sockets.open_sockets, 0);
}

TEST(CheckRoute, ANameWithANulIsNeverHandedToTheResolver) {
  ScriptedSockets sockets;
  // "service" is what both hosts would become if cut at the NUL, and it resolves to an accepting
  // address. A truncated lookup would therefore return true and leave log entries.
  sockets.names = {{"service", {v4(1, 0)}}};
  sockets.peers = {{1, Peer::Accepts}};
  EXPECT_FALSE(check_route(sockets, std::string_view("service\0.test", 13), 443, direct_route()));
  // Here the service name is fine and the NUL sits in the proxy's name, which must be held back in
  // the same way.
  EXPECT_FALSE(check_route(sockets, "service.test", 443, {via(std::string("service\0x", 9), 1)}));
  EXPECT_TRUE(sockets.log.empty());
}

}  // namespace
}  // namespace vorna::probe
