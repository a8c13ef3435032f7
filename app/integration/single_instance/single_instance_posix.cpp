// Linux: a lock file marks the running copy (the kernel drops it when the process dies, so a
// crashed copy never blocks the next start) and a Unix-domain socket next to it carries the
// hand-off.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

#include "app/integration/single_instance/guard_hooks.h"
#include "app/integration/single_instance/guard_paths_posix.h"
#include "app/integration/single_instance/handoff_client_posix.h"
#include "app/integration/single_instance/handoff_extras.h"
#include "app/integration/single_instance/handoff_payload.h"
#include "app/integration/single_instance/handoff_server_posix.h"
#include "app/integration/single_instance/single_instance.h"
#include "app/integration/single_instance/single_instance_check.h"

namespace vorna::integration {
namespace {

// How long a later copy waits for the running copy to answer its hand-off, and, when the
// running copy cannot take it (it is ending, or refused), for the running copy's lock.
constexpr std::chrono::milliseconds HANDOFF_WAIT{5000};
constexpr std::chrono::milliseconds LOCK_WAIT{5000};
constexpr std::chrono::milliseconds LOCK_POLL{20};

std::string current_directory() {
  std::string buffer(256, '\0');
  while (true) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      buffer.resize(std::strlen(buffer.c_str()));
      return is_valid_utf8(buffer) ? buffer : std::string();
    }
    if (errno != ERANGE || buffer.size() > (1u << 20)) return {};
    buffer.resize(buffer.size() * 2);
  }
}

// The whole of a small file, read without a stream: no locale or buffer set-up for one read.
std::string read_small_file(const char* path) {
  std::string all;
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return all;
  char buffer[4096];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    all.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return all;
}

// The arguments exactly as the process got them, argument 0 first.
std::vector<std::string> command_line() {
  const std::string all = read_small_file("/proc/self/cmdline");
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

int listen_on(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  // Whatever is at the path was left by a copy that died: we hold the lock, so no copy listens.
  ::unlink(path.c_str());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0600) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// What the first copy holds from its start-up check until its exit event. The socket listens
// from the check on, so that a later copy started while this one is still loading its window
// shell queues in the backlog instead of finding nobody; the server that answers starts once
// the application exists.
struct ClaimedGuard {
  int lock_fd = -1;
  int listen_fd = -1;  // until the server takes it
  std::string socket_path;
  std::unique_ptr<HandoffServer> server;

  ClaimedGuard() = default;
  ClaimedGuard(const ClaimedGuard&) = delete;
  ClaimedGuard& operator=(const ClaimedGuard&) = delete;
  ~ClaimedGuard() {
    stop_answering();
    release_lock();
  }

  // First thing at exit: a later copy that comes now finds nobody listening and waits for the
  // lock instead of handing itself to a copy that is ending.
  void stop_answering() {
    if (server) {
      server->stop();
      server.reset();
    }
    if (listen_fd >= 0) {
      ::close(listen_fd);
      listen_fd = -1;
    }
    if (!socket_path.empty()) {
      // Removed while the lock is still ours, so that no new first copy's socket goes with it.
      ::unlink(socket_path.c_str());
      socket_path.clear();
    }
  }

  // Last thing at exit, once the window state is on disk.
  void release_lock() {
    if (lock_fd >= 0) {
      ::close(lock_fd);
      lock_fd = -1;
    }
  }
};

// Tries to take the lock for up to `wait`; the running copy lets go of it at the very end of
// its exit.
static bool wait_for_lock(int lock_fd, std::chrono::milliseconds wait) {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  while (true) {
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(LOCK_POLL);
  }
}

InstanceCheck check_single_instance(std::string_view identifier, std::string_view startup_id) {
  InstanceCheck check;
  auto paths = guard_paths(identifier);
  // Without a usable folder there is nothing to coordinate with: run as an independent copy.
  if (!paths.ok()) return check;

  const int lock_fd = ::open(paths->lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return check;
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) {
      ::close(lock_fd);
      return check;
    }
    // The launcher's start-up id travels after the payload, so that the running copy can come
    // forward as this launch and end the launcher's busy cursor.
    HandoffExtras extras;
    extras.startup_id = std::string(startup_id);
    const std::string payload =
        build_handoff_payload(current_directory(), command_line()) + encode_handoff_extras(extras);
    switch (send_handoff(paths->socket, payload, HANDOFF_WAIT)) {
      case HandoffOutcome::Delivered:
      case HandoffOutcome::Unanswered:
        // Taken, or the running copy hangs: either way a window of ours stands, and a second
        // one beside it is worse than none.
        ::close(lock_fd);
        check.handed_off = true;
        return check;
      case HandoffOutcome::NotTaken:
        // Nobody took it (the running copy is ending, refused, or never listened): the lock
        // decides.
        if (!wait_for_lock(lock_fd, LOCK_WAIT)) {
          ::close(lock_fd);
          check.handed_off = true;
          return check;
        }
        break;
    }
  }

  check.guard = std::make_shared<ClaimedGuard>();
  check.guard->lock_fd = lock_fd;
  check.guard->listen_fd = listen_on(paths->socket);
  // Without a socket later copies find the lock but nobody to talk to: they wait for the lock
  // a while and end.
  if (check.guard->listen_fd >= 0) check.guard->socket_path = paths->socket;
  return check;
}

void start_answering(ClaimedGuard& guard, shell::App& app, SecondLaunchHandler handler) {
  if (guard.listen_fd < 0) return;
  auto on_payload = [handler = std::move(handler)](const std::string& payload) {
    HandoffMessage message = parse_handoff_payload(payload.data(), payload.size());
    HandoffExtras extras = parse_handoff_extras(payload);
    if (handler) {
      handler(std::move(message.args), std::move(message.cwd), std::move(extras.startup_id));
    }
  };
  auto post = [&app](std::function<void()> task) { app.post(std::move(task)); };
  const int listen_fd = std::exchange(guard.listen_fd, -1);
  auto server = HandoffServer::start(listen_fd, std::move(post), std::move(on_payload));
  if (server.ok()) {
    guard.server = std::move(server.value());
  } else {
    ::unlink(guard.socket_path.c_str());
    guard.socket_path.clear();
  }
}

void stop_answering(ClaimedGuard& guard) {
  guard.stop_answering();
}

void release_guard(ClaimedGuard& guard) {
  guard.release_lock();
}

}  // namespace vorna::integration
