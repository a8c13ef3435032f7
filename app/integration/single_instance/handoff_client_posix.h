// The later copy's end of the hand-off.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vorna::integration {

enum class HandoffOutcome {
  NoListener,  // nobody accepts on the socket: run as an independent copy
  Delivered,   // the running copy got the frame (answered, or stopped answering in time)
};

// Connects to the running copy's socket, sends one frame with the hand-off tag and waits up to
// `wait` for its answer. A listener that accepts but answers late still counts as delivered:
// the running copy handles what it received even after this copy is gone.
HandoffOutcome send_handoff(const std::string& socket_path, std::string_view payload,
                            std::chrono::milliseconds wait);

}  // namespace vorna::integration
