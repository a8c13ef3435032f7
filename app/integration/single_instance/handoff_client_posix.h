// The later copy's end of the hand-off.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace vorna::integration {

enum class HandoffOutcome {
  Delivered,   // the running copy handled it
  Unanswered,  // it took the frame, or the connection, and said nothing in time: it hangs
  NotTaken,    // no listener, a refusal, a connection closed unanswered or a failed send
};

// Connects to the running copy's socket, sends one frame with the hand-off tag and waits up to
// `wait` for its answer.
HandoffOutcome send_handoff(const std::string& socket_path, std::string_view payload,
                            std::chrono::milliseconds wait);

}  // namespace vorna::integration
