/*
 * Resolves host names and makes single timed TCP connection attempts with POSIX calls. resolve
 * copies the system's answer list into Endpoint values; connect_within turns one Endpoint back
 * into a socket address, starts a non-blocking connect and polls for its end. Small owner structs
 * release the descriptor and the answer list on each return path.
 */
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/probe/socket_ops.h"

namespace vorna::probe::os {
namespace {

// A negative fd means nothing is owned, so a failed ::socket leaves nothing to close.
struct FileDescriptor {
  int fd = -1;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
};

struct AddressInfo {
  addrinfo* list = nullptr;
  ~AddressInfo() {
    if (list != nullptr) ::freeaddrinfo(list);
  }
};

// Returns the size of the structure for the endpoint's family, which ::connect expects instead of
// the size of the whole storage. Port and flow info are converted to network order; the address
// bytes already have it and are copied as they are.
socklen_t to_sockaddr(const Endpoint& endpoint, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof(storage));
  if (endpoint.family == Endpoint::Family::V4) {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(endpoint.port);
    std::memcpy(&in.sin_addr, endpoint.address.data(), 4);
    return sizeof(sockaddr_in);
  }
  auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(endpoint.port);
  in6.sin6_flowinfo = htonl(endpoint.flow_info);
  std::memcpy(&in6.sin6_addr, endpoint.address.data(), 16);
  in6.sin6_scope_id = endpoint.scope_id;
  return sizeof(sockaddr_in6);
}

}  // namespace

std::optional<std::vector<Endpoint>> resolve(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo may list the same address once for each type, and it would
  // then be tried repeatedly.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = 0;
  hints.ai_flags = 0;
  AddressInfo info;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &info.list) != 0) return std::nullopt;

  std::vector<Endpoint> endpoints;
  for (const addrinfo* entry = info.list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr) continue;
    Endpoint endpoint;
    // No service name was passed to getaddrinfo, so the port comes from the caller and not from
    // the entry.
    endpoint.port = port;
    if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
      sockaddr_in in;
      // The length check comes first, and copying into a local avoids reading the entry through a
      // differently typed pointer.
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
  // The list can be empty when no entry was IPv4 or IPv6; that differs from nullopt, which means
  // the lookup failed.
  return endpoints;
}

bool connect_within(const Endpoint& endpoint, std::chrono::milliseconds timeout) {
  sockaddr_storage address;
  const socklen_t address_size = to_sockaddr(endpoint, address);

  FileDescriptor socket;
  socket.fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket.fd < 0) return false;

  const int flags = ::fcntl(socket.fd, F_GETFL);
  if (flags < 0 || ::fcntl(socket.fd, F_SETFL, flags | O_NONBLOCK) < 0) return false;
  const int connected =
      ::connect(socket.fd, reinterpret_cast<const sockaddr*>(&address), address_size);
  // Saved at once, because the fcntl below may overwrite errno.
  const int connect_error = errno;
  if (::fcntl(socket.fd, F_SETFL, flags) < 0) return false;
  if (connected == 0) return true;
  // EINTR leaves the connection going on in the background, like EINPROGRESS.
  if (connect_error != EINPROGRESS && connect_error != EINTR) return false;

  // The deadline is fixed once, so polls interrupted by signals do not lengthen the wait. Rounding
  // up turns 0.4 ms left into 1 ms; rounding down would give 0 and end the attempt early.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd watch{socket.fd, POLLOUT, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    // A failed connect also reports the socket writable: only SO_ERROR tells them apart.
    int pending = 0;
    socklen_t pending_size = sizeof(pending);
    if (::getsockopt(socket.fd, SOL_SOCKET, SO_ERROR, &pending, &pending_size) < 0) return false;
    return pending == 0;
  }
}

}  // namespace vorna::probe::os
