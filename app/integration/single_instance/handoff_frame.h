// Framing of a hand-off on a byte stream (the Unix-domain socket): an 8-byte tag and a 4-byte
// payload length, both little-endian, then the payload. The receiver answers with one byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vorna::integration {

inline constexpr std::size_t HANDOFF_HEADER_SIZE = 12;
// A real payload is a directory and a command line; anything larger is not a hand-off.
inline constexpr std::size_t HANDOFF_MAX_PAYLOAD = 1024 * 1024;

// The receiver's one-byte answers.
inline constexpr char HANDOFF_ACK_HANDLED = 'A';   // the handler ran
inline constexpr char HANDOFF_ACK_IGNORED = 'I';   // not a hand-off tag: no effect
inline constexpr char HANDOFF_ACK_REJECTED = 'R';  // malformed or too large

std::string encode_handoff_frame(std::uint64_t tag, std::string_view payload);

// Collects one frame from a stream that arrives in pieces.
class HandoffFrameReader {
 public:
  enum class State { NeedMore, Complete, TooLarge };

  // Takes bytes; returns how many were used (bytes after a complete frame are left alone).
  std::size_t feed(const char* data, std::size_t size);

  State state() const { return state_; }
  std::uint64_t tag() const { return tag_; }
  const std::string& payload() const { return payload_; }
  std::string take_payload() { return std::move(payload_); }

 private:
  State state_ = State::NeedMore;
  std::string header_;
  std::uint64_t tag_ = 0;
  std::uint32_t length_ = 0;
  std::string payload_;
};

}  // namespace vorna::integration
