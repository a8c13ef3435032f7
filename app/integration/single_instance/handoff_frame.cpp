/*
 * Turns a tag and payload into one byte string, and rebuilds them from pieces cut at any point.
 * The reader fills its header first, learns the payload length from it, and takes no more bytes
 * once it is Complete or TooLarge.
 */
#include "app/integration/single_instance/handoff_frame.h"

#include <algorithm>

namespace vorna::integration {

std::string encode_handoff_frame(std::uint64_t tag, std::string_view payload) {
  std::string frame;
  frame.reserve(HANDOFF_HEADER_SIZE + payload.size());
  // Lowest byte first, whatever the host's order: tag 1542 (0x0606) goes out as 06 06 and six zero
  // bytes.
  for (int i = 0; i < 8; ++i) frame += static_cast<char>((tag >> (8 * i)) & 0xFF);
  const auto length = static_cast<std::uint32_t>(payload.size());
  for (int i = 0; i < 4; ++i) frame += static_cast<char>((length >> (8 * i)) & 0xFF);
  frame.append(payload);
  return frame;
}

std::size_t HandoffFrameReader::feed(const char* data, std::size_t size) {
  std::size_t used = 0;
  while (used < size && state_ == State::NeedMore) {
    if (header_.size() < HANDOFF_HEADER_SIZE) {
      const std::size_t take = std::min(HANDOFF_HEADER_SIZE - header_.size(), size - used);
      header_.append(data + used, take);
      used += take;
      if (header_.size() < HANDOFF_HEADER_SIZE) break;
      const auto byte = [&](std::size_t i) {
        return static_cast<std::uint64_t>(static_cast<unsigned char>(header_[i]));
      };
      tag_ = 0;
      for (std::size_t i = 0; i < 8; ++i) tag_ |= byte(i) << (8 * i);
      length_ = 0;
      for (std::size_t i = 0; i < 4; ++i)
        length_ |= static_cast<std::uint32_t>(byte(8 + i) << (8 * i));
      // Checked before the reserve, so that a length claimed by the peer cannot force a huge
      // allocation.
      if (length_ > HANDOFF_MAX_PAYLOAD) {
        state_ = State::TooLarge;
        break;
      }
      payload_.reserve(length_);
    }
    // Reached in the same pass that completes the header, so an empty payload is Complete at once.
    const std::size_t take = std::min<std::size_t>(length_ - payload_.size(), size - used);
    payload_.append(data + used, take);
    used += take;
    if (payload_.size() == length_) state_ = State::Complete;
  }
  return used;
}

}  // namespace vorna::integration
