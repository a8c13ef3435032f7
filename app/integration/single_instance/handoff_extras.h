// Fields of our own that a later copy on Linux sends after the hand-off payload, inside the
// same frame: each "<name>=<value>" ended by one NUL, after the payload's own NUL. A reader
// of the payload alone stops at that NUL, so a running copy of an older version takes the
// hand-off as before, and a newer one reads an older copy's frame as having no fields.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vorna::integration {

// A start-up notification id is a short token; anything longer or stranger is not one.
inline constexpr std::size_t HANDOFF_STARTUP_ID_MAX = 512;

struct HandoffExtras {
  // The desktop launcher's start-up notification id of the later copy, or empty.
  std::string startup_id;
  bool operator==(const HandoffExtras&) const = default;
};

// The fields to append to a payload; empty when there is nothing to send.
std::string encode_handoff_extras(const HandoffExtras& extras);

// Reads the fields that follow the first NUL of a frame's payload. Unknown names, fields
// without a NUL at their end and values that are not acceptable are skipped.
HandoffExtras parse_handoff_extras(std::string_view frame_payload);

// A start-up id worth passing on: 1 to HANDOFF_STARTUP_ID_MAX bytes of UTF-8 without control
// characters (it becomes an X property and part of a start-up notification message).
bool is_acceptable_startup_id(std::string_view id);

}  // namespace vorna::integration
