/*
 * Implements the socket seam with POSIX calls. The caller takes a handle from open, passes it to
 * start_connect, calls wait_connected if the connection is still in progress, and finally calls
 * close. A failed or timed-out step leaves the socket open, so closing is the caller's duty in
 * each case.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/probe/address_info_walk.h"
#include "app/probe/socket_seam.h"

namespace vorna::probe {
namespace {

struct AddressInfo {
  addrinfo* list = nullptr;
  ~AddressInfo() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

class PosixSockets final : public SocketSeam {
 public:
  std::optional<std::vector<Endpoint>> resolve(const std::string& host,
                                               std::uint16_t port) override {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Limits the answers to stream sockets, so that an address is not listed once per socket type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;
    hints.ai_flags = 0;
    AddressInfo info;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &info.list) != 0) return std::nullopt;
    return endpoints_from_address_info(info.list, port);
  }

  std::optional<Handle> open(Endpoint::Family family) override {
    const int fd = ::socket(family == Endpoint::Family::V4 ? AF_INET : AF_INET6,
                            SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    return fd;
  }

  Start start_connect(Handle socket, const Endpoint& endpoint) override {
    const int fd = static_cast<int>(socket);
    sockaddr_storage address;
    const auto size = socket_address_of<sockaddr_storage, socklen_t>(endpoint, address);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) return Start::Failed;
    const int connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), size);
    // Kept before the next fcntl can overwrite errno; it is meaningful only when connect did not
    // return 0.
    const int connect_error = errno;
    // If blocking mode cannot be restored, the attempt counts as failed even when the connection
    // was made.
    if (::fcntl(fd, F_SETFL, flags) < 0) return Start::Failed;
    if (connected == 0) return Start::Connected;
    // EINTR leaves the connection going on in the background, like EINPROGRESS.
    if (connect_error == EINPROGRESS || connect_error == EINTR) return Start::InProgress;
    return Start::Failed;
  }

  Wait wait_connected(Handle socket, std::chrono::milliseconds timeout) override {
    const int fd = static_cast<int>(socket);
    // One deadline covers all rounds, so signals do not extend the wait. The remainder is rounded
    // up to whole milliseconds: 0.4 ms still polls for 1 ms. A timeout of zero or less returns
    // TimedOut without polling.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return Wait::TimedOut;
      pollfd watch{fd, POLLOUT, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready < 0) return Wait::Failed;
      if (ready == 0) return Wait::TimedOut;
      // A failed connect also reports the socket writable: only SO_ERROR tells them apart.
      int pending = 0;
      socklen_t pending_size = sizeof(pending);
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &pending_size) < 0) return Wait::Failed;
      return pending == 0 ? Wait::Connected : Wait::Failed;
    }
  }

  // The leading :: is needed; without it the name would find this member and call itself.
  void close(Handle socket) override { ::close(static_cast<int>(socket)); }
};

}  // namespace

// Built on first use, with initialisation that C++ makes thread-safe; the object has no data
// members, so callers share no state through it.
SocketSeam& system_sockets() {
  static PosixSockets sockets;
  return sockets;
}

}  // namespace vorna::probe
