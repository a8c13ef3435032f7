// The hand-off payload a later copy sends to the running copy: UTF-8 text
// "<working directory>|<arg 0>|<arg 1>|...", ended by one NUL. Nothing is escaped, so an
// argument that holds "|" arrives as several arguments.
#pragma once

#include "base/utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::integration {

// The tag that marks a hand-off message (WM_COPYDATA's dwData on Windows, the frame tag on
// the socket elsewhere).
inline constexpr std::uint64_t HANDOFF_TAG = 1542;

struct HandoffMessage {
  std::string cwd;
  std::vector<std::string> args;
  bool operator==(const HandoffMessage&) const = default;
};

// The working directory must already be valid UTF-8 or empty (an unobtainable or non-Unicode
// directory is sent as ""); invalid UTF-8 in an argument is replaced by U+FFFD.
std::string build_handoff_payload(std::string_view cwd, const std::vector<std::string>& args);

// Reads up to the first NUL and never past `size` bytes; invalid UTF-8 becomes U+FFFD; the
// text is split at every "|" with empty pieces kept; the first piece is the directory.
HandoffMessage parse_handoff_payload(const void* data, std::size_t size);

// The hand-off reads text the way the rest of the program does.
using ::vorna::is_valid_utf8;
inline std::string to_valid_utf8(std::string_view bytes) {
  return utf8_with_replacements(bytes);
}

}  // namespace vorna::integration
