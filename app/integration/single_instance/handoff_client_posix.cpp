/*
 * Sends one framed payload over a Unix socket to a running copy and reads a one-byte answer.
 * send_handoff connects with short retries, checks that the peer runs as the same user, then
 * writes and waits under a single deadline. The outcome separates a peer that took the payload,
 * one that did not, and one that stayed silent until time ran out.
 */
#include "app/integration/single_instance/handoff_client_posix.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "app/integration/single_instance/handoff_frame.h"
#include "app/integration/single_instance/handoff_payload.h"

namespace vorna::integration {
namespace {

using Clock = std::chrono::steady_clock;

// Closes the descriptor on every return path of send_handoff; copying is deleted because two
// owners would close the same number twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

int wait_ms(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Clamped at 0 because poll takes a negative timeout as "wait forever".
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

bool wait_for(int fd, short events, Clock::time_point deadline) {
  while (true) {
    pollfd p{fd, events, 0};
    const int ready = ::poll(&p, 1, wait_ms(deadline));
    // A hang-up or socket error also counts as ready; the send or recv that follows finds out
    // which.
    if (ready > 0) return true;
    // After a signal the loop computes the remaining time anew, so interruptions don't extend the
    // deadline.
    if (ready == 0 || errno != EINTR) return false;
  }
}

// The guard takes its lock a moment before it listens; a copy that starts in between retries
// briefly instead of running independently.
int connect_to(const std::string& socket_path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Refusing an equal length too keeps a zero byte after the path.
  if (socket_path.size() >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, socket_path.data(), socket_path.size());
  for (int attempt = 0; attempt < 10; ++attempt) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return fd;
    const int error = errno;
    ::close(fd);
    // ENOENT means no socket file yet, ECONNREFUSED nobody listening, EAGAIN a full queue; other
    // errors won't pass by waiting. Ten tries with 20 ms pauses take about 200 ms.
    if (error != ECONNREFUSED && error != ENOENT && error != EAGAIN) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return -1;
}

// Only a socket of our own user gets our directory and arguments.
bool peer_is_us(int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::geteuid();
}

}  // namespace

HandoffOutcome send_handoff(const std::string& socket_path, std::string_view payload,
                            std::chrono::milliseconds wait) {
  Fd socket(connect_to(socket_path));
  if (socket.get() < 0 || !peer_is_us(socket.get())) return HandoffOutcome::NotTaken;

  // The clock starts after connecting, so the retries above come on top of `wait`; sending and
  // waiting for the answer share what it allows.
  const auto deadline = Clock::now() + wait;
  const std::string frame = encode_handoff_frame(HANDOFF_TAG, payload);
  std::size_t sent = 0;
  while (sent < frame.size()) {
    // May accept only part of the frame, hence the offset. MSG_NOSIGNAL turns a closed peer into
    // an error return instead of a SIGPIPE that would end the process.
    const ssize_t n =
        ::send(socket.get(), frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(socket.get(), POLLOUT, deadline)) return HandoffOutcome::Unanswered;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      return HandoffOutcome::NotTaken;  // closed under us
    }
  }
  if (!wait_for(socket.get(), POLLIN, deadline)) return HandoffOutcome::Unanswered;
  char answer = 0;
  ssize_t got;
  do {
    // Returns 0 when the peer closed without answering, which ends up as NotTaken below.
    got = ::recv(socket.get(), &answer, 1, MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  // Anything but "handled" (a refusal, or the connection closed without a word) leaves the
  // hand-off with nobody.
  return got == 1 && answer == HANDOFF_ACK_HANDLED ? HandoffOutcome::Delivered
                                                   : HandoffOutcome::NotTaken;
}

}  // namespace vorna::integration
