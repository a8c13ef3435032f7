/*
 * Runs a poll loop on a background thread that accepts connections, collects one frame from each
 * and answers with one byte before closing. A frame with the hand-off tag is posted to the main
 * thread, and its connection stays open meanwhile. The main-thread task queues the connection's id
 * in Shared and wakes the loop, which then sends the answer. Only the loop touches sockets and the
 * connection table; the two threads meet in Shared, under its mutex. Stopping sets a flag there,
 * wakes the loop and joins the thread before anything is closed.
 */
#include "app/integration/single_instance/handoff_server_posix.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "app/integration/single_instance/handoff_frame.h"
#include "app/integration/single_instance/handoff_payload.h"

namespace vorna::integration {
namespace {

using Clock = std::chrono::steady_clock;

// A client gets this long to deliver its frame; a stalled one is dropped, never waited for.
constexpr auto READ_DEADLINE = std::chrono::seconds(5);
// Connections served at once; more are closed at once (their senders still end normally).
constexpr std::size_t MAX_CONNECTIONS = 64;

// Must not hold up the loop or raise SIGPIPE when the sender has already gone. The result is
// ignored because the connection is closed next either way.
void send_answer(int fd, char answer) {
  (void)::send(fd, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

// What the background thread and the main-thread tasks share. A task may outlive the server.
struct HandoffServer::Shared {
  int wake_fd = -1;
  PayloadHandler handler;
  // Guards `stopped` and `handled`. The descriptor and the handler are set before the thread
  // starts and stay unchanged, so they are read without it.
  std::mutex mutex;
  bool stopped = false;
  std::deque<std::uint64_t> handled;  // connections whose hand-off the main thread took

  ~Shared() {
    if (wake_fd >= 0) ::close(wake_fd);
  }
  // The eventfd adds up writes until it is read, so several wakes can arrive as one; the reader
  // must therefore empty the whole queue.
  void wake() {
    const std::uint64_t one = 1;
    (void)!::write(wake_fd, &one, sizeof one);
  }
};

// Owns the listening socket and all accepted ones. Its members need no lock because only the
// background thread uses them while it runs; destroy it only after that thread has been joined.
class HandoffServer::Loop {
 public:
  Loop(int listen_fd, Poster post, std::shared_ptr<Shared> shared)
      : listen_fd_(listen_fd), post_(std::move(post)), shared_(std::move(shared)) {}
  ~Loop() {
    for (auto& [id, connection] : connections_) ::close(connection.fd);
    if (listen_fd_ >= 0) ::close(listen_fd_);
  }

  void run() {
    while (true) {
      std::vector<pollfd> fds;
      std::vector<std::uint64_t> ids;
      // Slot 0 is the wake descriptor, slot 1 the listening socket, and connections follow from
      // slot 2, so fds[i] belongs to ids[i - 2].
      fds.push_back({shared_->wake_fd, POLLIN, 0});
      // Always accept, so that surplus clients are closed at once instead of stalling in the
      // backlog.
      fds.push_back({listen_fd_, POLLIN, 0});
      auto next_deadline = Clock::time_point::max();
      for (auto& [id, connection] : connections_) {
        // Its frame is complete, so there is nothing to read and no deadline to keep. Polling it
        // would also make the loop spin if the sender hung up, as poll reports a hang-up until the
        // descriptor is closed.
        if (connection.waiting_for_main) continue;
        fds.push_back({connection.fd, POLLIN, 0});
        ids.push_back(id);
        next_deadline = std::min(next_deadline, connection.deadline);
      }
      int timeout_ms = -1;
      if (next_deadline != Clock::time_point::max()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(next_deadline - Clock::now());
        // The cast drops fractions, so one is added to avoid waking just before the deadline and
        // spinning: 4999.6 ms left becomes 4999, then 5000. A deadline already past gives 0, which
        // polls without waiting.
        timeout_ms = static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 0, 60'000));
      }
      const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return;
      }

      if (fds[0].revents != 0 && !drain_wake()) return;
      if (fds[1].revents & POLLIN) accept_all();
      for (std::size_t i = 2; i < fds.size(); ++i) {
        if (fds[i].revents != 0) read_from(ids[i - 2]);
      }
      drop_expired();
    }
  }

 private:
  struct Connection {
    int fd = -1;
    HandoffFrameReader reader;
    Clock::time_point deadline;
    bool waiting_for_main = false;
  };

  // Returns false when the server is stopping.
  bool drain_wake() {
    std::uint64_t count = 0;
    (void)!::read(shared_->wake_fd, &count, sizeof count);
    // Swapped out under the lock and answered after it is released, so the main thread never waits
    // for a socket call.
    std::deque<std::uint64_t> handled;
    {
      std::lock_guard lock(shared_->mutex);
      if (shared_->stopped) return false;
      handled.swap(shared_->handled);
    }
    for (std::uint64_t id : handled) finish(id, HANDOFF_ACK_HANDLED);
    return true;
  }

  void accept_all() {
    // Ends when accept4 fails, normally because the backlog is empty. The listening socket must be
    // non-blocking, or the thread would hang here and miss its wake-ups.
    while (true) {
      const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) return;
      // Only our own user may hand off; the folder's permissions say so too, this makes sure.
      ucred peer{};
      socklen_t length = sizeof peer;
      if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
          peer.uid != ::geteuid() || connections_.size() >= MAX_CONNECTIONS) {
        ::close(fd);
        continue;
      }
      Connection connection;
      connection.fd = fd;
      connection.deadline = Clock::now() + READ_DEADLINE;
      // Ids are not reused as descriptor numbers are, so an answer that comes late from the main
      // thread cannot reach a newer connection.
      connections_.emplace(next_id_++, std::move(connection));
    }
  }

  // Reads until the frame is decided or the socket has no more for now; a partial frame stays in
  // the reader for the next round. `connection` must not be used after finish or close_connection,
  // which erase it.
  void read_from(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    Connection& connection = it->second;
    char buffer[16 * 1024];
    while (connection.reader.state() == HandoffFrameReader::State::NeedMore) {
      const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (got <= 0) {  // closed or failed before a whole frame
        close_connection(id);
        return;
      }
      connection.reader.feed(buffer, static_cast<std::size_t>(got));
    }
    if (connection.reader.state() == HandoffFrameReader::State::TooLarge) {
      finish(id, HANDOFF_ACK_REJECTED);
    } else if (connection.reader.tag() != HANDOFF_TAG) {
      finish(id, HANDOFF_ACK_IGNORED);
    } else {
      // Set before posting, so the deadline no longer applies however long the main thread takes
      // to get to the task.
      connection.waiting_for_main = true;
      hand_to_main(id, connection.reader.take_payload());
    }
  }

  void hand_to_main(std::uint64_t id, std::string payload) {
    // The weak pointer lets a task still queued after the server is gone do nothing, instead of
    // keeping Shared alive or calling the handler.
    post_([weak = std::weak_ptr<Shared>(shared_), id, payload = std::move(payload)] {
      const auto shared = weak.lock();
      if (!shared) return;
      {
        // The main thread has taken the hand-off: the later copy may end while the window is
        // brought forward (which asks the display server and can take a while).
        std::lock_guard lock(shared->mutex);
        if (shared->stopped) return;
        shared->handled.push_back(id);
        shared->wake();
      }
      // Called without the lock, so the loop can answer the sender while the handler still runs,
      // and the handler may itself stop the server.
      shared->handler(payload);
    });
  }

  void finish(std::uint64_t id, char answer) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    send_answer(it->second.fd, answer);
    close_connection(id);
  }

  void close_connection(std::uint64_t id) {
    auto it = connections_.find(id);
    if (it == connections_.end()) return;
    ::close(it->second.fd);
    connections_.erase(it);
  }

  void drop_expired() {
    const auto now = Clock::now();
    // Collected first, because finish erases from the map and would invalidate the iterator of the
    // loop above.
    std::vector<std::uint64_t> expired;
    for (auto& [id, connection] : connections_) {
      if (!connection.waiting_for_main && connection.deadline <= now) expired.push_back(id);
    }
    for (std::uint64_t id : expired) finish(id, HANDOFF_ACK_REJECTED);
  }

  int listen_fd_;
  Poster post_;
  std::shared_ptr<Shared> shared_;
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t next_id_ = 1;

 public:
  std::thread thread;
};

Result<std::unique_ptr<HandoffServer>> HandoffServer::start(int listen_fd, Poster post,
                                                            PayloadHandler handler) {
  auto shared = std::make_shared<Shared>();
  shared->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  // The socket is ours from the call on, so it is closed on this failure too.
  if (shared->wake_fd < 0) {
    ::close(listen_fd);
    return make_error(std::string("eventfd: ") + std::strerror(errno));
  }
  shared->handler = std::move(handler);
  std::unique_ptr<HandoffServer> server(new HandoffServer());
  server->shared_ = shared;
  server->loop_ = std::make_unique<Loop>(listen_fd, std::move(post), shared);
  // The thread holds a plain pointer to the Loop, which stays valid because stop joins before it
  // resets loop_.
  server->loop_->thread = std::thread([loop = server->loop_.get()] { loop->run(); });
  return server;
}

void HandoffServer::stop() {
  if (!loop_) return;
  {
    // The flag is set before the wake, so the loop finds it when it drains. Tasks that run later
    // see it too and skip the handler.
    std::lock_guard lock(shared_->mutex);
    shared_->stopped = true;
  }
  shared_->wake();
  if (loop_->thread.joinable()) loop_->thread.join();
  loop_.reset();
}

HandoffServer::~HandoffServer() {
  stop();
}

}  // namespace vorna::integration
