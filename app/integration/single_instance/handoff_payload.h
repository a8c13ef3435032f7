// The hand-off payload a later copy sends to the running copy: UTF-8 text
// "<working directory>|<arg 0>|<arg 1>|...", ended by one NUL. Nothing is escaped, so an
// argument that holds "|" arrives as several arguments.
#pragma once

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

// True when the bytes are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// The bytes with every maximal invalid subsequence replaced by U+FFFD, the way the Unicode
// Standard recommends (and WHATWG's decoder does).
std::string to_valid_utf8(std::string_view bytes);

}  // namespace vorna::integration
