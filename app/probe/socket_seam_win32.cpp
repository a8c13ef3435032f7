/*
 * Implements the socket seam with Winsock calls. resolve and open start Winsock on demand;
 * start_connect, wait_connected and close rely on a handle from open and so do not check again. A
 * connection begun by start_connect goes on in the background until wait_connected learns its
 * result. Failure or timeout leaves the socket open for the caller to close.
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

#include "app/probe/address_info_walk.h"
#include "app/probe/socket_seam.h"

namespace vorna::probe {
namespace {

// Winsock 2.2 is started once per process, before the first use, and stays up until exit.
bool winsock_ready() {
  // The outcome of the single startup is kept, so after a failure resolve and open keep returning
  // nothing.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

struct AddressInfo {
  ADDRINFOA* list = nullptr;
  ~AddressInfo() {
    if (list != nullptr) freeaddrinfo(list);
  }
};

bool set_non_blocking(SOCKET handle, bool on) {
  u_long mode = on ? 1 : 0;
  return ioctlsocket(handle, FIONBIO, &mode) == 0;
}

// SOCKET is an unsigned integer of pointer width and Handle a signed one, so casting there and
// back keeps the value.
SOCKET as_socket(SocketSeam::Handle handle) {
  return static_cast<SOCKET>(handle);
}

class WinsockSockets final : public SocketSeam {
 public:
  std::optional<std::vector<Endpoint>> resolve(const std::string& host,
                                               std::uint16_t port) override {
    if (!winsock_ready()) return std::nullopt;
    ADDRINFOA hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = 0;
    hints.ai_flags = 0;
    AddressInfo info;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &info.list) != 0) return std::nullopt;
    return endpoints_from_address_info(info.list, port);
  }

  std::optional<Handle> open(Endpoint::Family family) override {
    if (!winsock_ready()) return std::nullopt;
    const int af = family == Endpoint::Family::V4 ? AF_INET : AF_INET6;
    SOCKET handle = WSASocketW(af, SOCK_STREAM, 0, nullptr, 0,
                               WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (handle != INVALID_SOCKET) return static_cast<Handle>(handle);
    // Systems before Windows 7 SP1 reject the no-inherit flag; clear the inherit bit by hand.
    const int error = WSAGetLastError();
    // Other errors do not point to the flag, so they end the call without a second try.
    if (error != WSAEPROTOTYPE && error != WSAEINVAL) return std::nullopt;
    handle = WSASocketW(af, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_OVERLAPPED);
    if (handle == INVALID_SOCKET) return std::nullopt;
    // If the inherit bit cannot be cleared, the socket is closed here, because the caller gets no
    // handle to close.
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0)) {
      closesocket(handle);
      return std::nullopt;
    }
    return static_cast<Handle>(handle);
  }

  Start start_connect(Handle socket, const Endpoint& endpoint) override {
    const SOCKET handle = as_socket(socket);
    sockaddr_storage address;
    const int size = socket_address_of<sockaddr_storage, int>(endpoint, address);
    if (!set_non_blocking(handle, true)) return Start::Failed;
    const int connected = connect(handle, reinterpret_cast<const sockaddr*>(&address), size);
    // Fetched before set_non_blocking, which may replace the thread's last error.
    const int connect_error = connected == 0 ? 0 : WSAGetLastError();
    if (!set_non_blocking(handle, false)) return Start::Failed;
    if (connected == 0) return Start::Connected;
    // WSAEWOULDBLOCK means the connect is under way; other codes mean it has already failed.
    return connect_error == WSAEWOULDBLOCK ? Start::InProgress : Start::Failed;
  }

  Wait wait_connected(Handle socket, std::chrono::milliseconds timeout) override {
    const SOCKET handle = as_socket(socket);
    // Winsock reports a failed connect in the error set, a completed one in the write set.
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(handle, &writable);
    FD_SET(handle, &failed);
    // Negative timeouts are raised to zero, so select checks once without waiting. The split into
    // seconds and microseconds turns 3000 ms into 3 and 0, and 1250 ms into 1 and 250000.
    const auto count = timeout.count() < 0 ? 0 : timeout.count();
    timeval wait{};
    wait.tv_sec = static_cast<long>(count / 1000);
    wait.tv_usec = static_cast<long>((count % 1000) * 1000);
    // The first argument is ignored by Winsock.
    const int ready = select(0, nullptr, &writable, &failed, &wait);
    // Zero means that neither set was signalled in time; it is kept apart from SOCKET_ERROR, which
    // is negative.
    if (ready == 0) return Wait::TimedOut;
    if (ready < 0) return Wait::Failed;
    if (FD_ISSET(handle, &writable)) return Wait::Connected;
    // Here only the error set was signalled, and SO_ERROR gives the connect's own error code.
    int pending = 0;
    int pending_size = static_cast<int>(sizeof(pending));
    if (getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&pending),
                   &pending_size) != 0) {
      return Wait::Failed;
    }
    return pending == 0 ? Wait::Connected : Wait::Failed;
  }

  void close(Handle socket) override { closesocket(as_socket(socket)); }
};

}  // namespace

// The local static is created at the first call, in a thread-safe way, and lives until the program
// ends, so the reference may be kept.
SocketSeam& system_sockets() {
  static WinsockSockets sockets;
  return sockets;
}

}  // namespace vorna::probe
