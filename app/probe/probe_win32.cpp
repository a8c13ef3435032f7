/*
 * Resolves host names and makes single timed TCP connection attempts through Winsock. resolve and
 * connect_within both pass winsock_ready first, since no other socket call works before startup.
 * connect_within opens a socket, starts a non-blocking connect and lets select wait for success or
 * failure. Socket and AddressInfo release what they hold on each return path.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "app/probe/socket_ops.h"

namespace vorna::probe::os {
namespace {

// Winsock 2.2 is started once per process, before the first use, and stays up until exit.
bool winsock_ready() {
  // Initialising a local static is thread-safe and happens once. A failed startup is remembered
  // too, so later calls return false without trying again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// INVALID_SOCKET marks an empty owner; SOCKET is unsigned, so a "less than zero" test would not
// work here.
struct Socket {
  SOCKET handle = INVALID_SOCKET;
  ~Socket() {
    if (handle != INVALID_SOCKET) closesocket(handle);
  }
};

struct AddressInfo {
  ADDRINFOA* list = nullptr;
  ~AddressInfo() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

// Fills the storage for the endpoint's family and returns that structure's size as the int
// Winsock's connect takes. Zeroing first clears the fields not set here. Port and flow info go to
// network order; the address bytes are already in it.
int to_sockaddr(const Endpoint& endpoint, sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof(storage));
  if (endpoint.family == Endpoint::Family::V4) {
    auto& in = reinterpret_cast<sockaddr_in&>(storage);
    in.sin_family = AF_INET;
    in.sin_port = htons(endpoint.port);
    std::memcpy(&in.sin_addr, endpoint.address.data(), 4);
    return static_cast<int>(sizeof(sockaddr_in));
  }
  auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
  in6.sin6_family = AF_INET6;
  in6.sin6_port = htons(endpoint.port);
  in6.sin6_flowinfo = htonl(endpoint.flow_info);
  std::memcpy(&in6.sin6_addr, endpoint.address.data(), 16);
  in6.sin6_scope_id = endpoint.scope_id;
  return static_cast<int>(sizeof(sockaddr_in6));
}

SOCKET open_stream_socket(int family) {
  SOCKET handle = WSASocketW(family, SOCK_STREAM, 0, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (handle != INVALID_SOCKET) return handle;
  // Systems before Windows 7 SP1 reject the no-inherit flag; clear the inherit bit by hand.
  const int error = WSAGetLastError();
  // Just these two errors suggest that the flag was refused; after another error a second try
  // without it would not help.
  if (error != WSAEPROTOTYPE && error != WSAEINVAL) return INVALID_SOCKET;
  handle = WSASocketW(family, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
  if (handle == INVALID_SOCKET) return INVALID_SOCKET;
  // A socket that children could still inherit is not handed out: it is closed and the call fails.
  if (!SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0)) {
    closesocket(handle);
    return INVALID_SOCKET;
  }
  return handle;
}

bool set_non_blocking(SOCKET handle, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(handle, FIONBIO, &mode) == 0;
}

}  // namespace

std::optional<std::vector<Endpoint>> resolve(const std::string& host, std::uint16_t port) {
  if (!winsock_ready()) return std::nullopt;
  ADDRINFOA hints{};
  hints.ai_family = AF_UNSPEC;
  // Asking for stream sockets alone keeps one address from appearing once per socket type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = 0;
  hints.ai_flags = 0;
  AddressInfo info;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &info.list) != 0) return std::nullopt;

  std::vector<Endpoint> endpoints;
  for (const ADDRINFOA* entry = info.list; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_addr == nullptr) continue;
    Endpoint endpoint;
    // getaddrinfo got no service name, so the caller's port is set on each endpoint.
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
      // Entries of other families, or too short for their structure, are dropped; the result may
      // therefore be an empty list, which is not a failed lookup.
      continue;
    }
    endpoints.push_back(endpoint);
  }
  return endpoints;
}

bool connect_within(const Endpoint& endpoint, std::chrono::milliseconds timeout) {
  if (!winsock_ready()) return false;
  sockaddr_storage address;
  const int address_size = to_sockaddr(endpoint, address);

  Socket socket;
  socket.handle = open_stream_socket(address.ss_family);
  if (socket.handle == INVALID_SOCKET) return false;

  if (!set_non_blocking(socket.handle, true)) return false;
  const int connected =
      connect(socket.handle, reinterpret_cast<const sockaddr*>(&address), address_size);
  // Read before set_non_blocking runs, since that call may change the thread's last error.
  const int connect_error = connected == 0 ? 0 : WSAGetLastError();
  if (!set_non_blocking(socket.handle, false)) return false;
  if (connected == 0) return true;
  // WSAEWOULDBLOCK is the normal answer of a non-blocking connect that is still under way.
  if (connect_error != WSAEWOULDBLOCK) return false;

  // Winsock reports a failed connect in the error set, a completed one in the write set.
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(socket.handle, &writable);
  FD_SET(socket.handle, &failed);
  // A negative timeout becomes zero, which makes select look once and return. Otherwise
  // milliseconds split into seconds and microseconds: 3500 gives 3 s and 500000 us.
  const auto count = timeout.count() < 0 ? 0 : timeout.count();
  timeval wait{};
  wait.tv_sec = static_cast<long>(count / 1000);
  wait.tv_usec = static_cast<long>((count % 1000) * 1000);
  // The first argument is ignored by Winsock.
  const int ready = select(0, nullptr, &writable, &failed, &wait);
  if (ready <= 0) return false;
  if (FD_ISSET(socket.handle, &writable)) return true;

  // Reached when just the error set was signalled; SO_ERROR then holds the reason, and a nonzero
  // value means the connect failed.
  int pending = 0;
  int pending_size = static_cast<int>(sizeof(pending));
  if (getsockopt(socket.handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending),
                 &pending_size) != 0) {
    return false;
  }
  return pending == 0;
}

}  // namespace vorna::probe::os
