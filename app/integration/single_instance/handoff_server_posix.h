// The running copy's end of the hand-off: accepts connections on the listening Unix-domain
// socket on a background thread, and hands each complete hand-off to the main thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace vorna::integration {

class HandoffServer {
 public:
  // Receives the payload bytes on the main thread (through `post`); the sender is answered
  // once it returns. `post` must be safe from any thread.
  using PayloadHandler = std::function<void(const std::string& payload)>;
  using Poster = std::function<void(std::function<void()> task)>;

  // Takes ownership of the listening socket.
  static Result<std::unique_ptr<HandoffServer>> start(int listen_fd, Poster post,
                                                      PayloadHandler handler);
  ~HandoffServer();
  HandoffServer(const HandoffServer&) = delete;
  HandoffServer& operator=(const HandoffServer&) = delete;

  // Stops the thread and closes every connection and the listening socket. Idempotent.
  void stop();

  struct Shared;
  class Loop;

 private:
  HandoffServer() = default;
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<Loop> loop_;
};

}  // namespace vorna::integration
