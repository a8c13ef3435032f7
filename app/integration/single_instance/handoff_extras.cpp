/*
 * Packs the launcher's start-up id behind the payload's NUL and reads it back in the running copy.
 * Both directions apply the same test to the id, so a bad value is dropped by the sender and again
 * by the receiver.
 */
#include "app/integration/single_instance/handoff_extras.h"

#include "base/utf8.h"

namespace vorna::integration {
namespace {

constexpr std::string_view STARTUP_ID_FIELD = "startup-id=";

}  // namespace

bool is_acceptable_startup_id(std::string_view id) {
  if (id.empty() || id.size() > HANDOFF_STARTUP_ID_MAX || !is_valid_utf8(id)) return false;
  for (const char c : id) {
    // With a signed char, UTF-8 bytes from 0x80 up would be negative and fail the
    // control-character test.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string encode_handoff_extras(const HandoffExtras& extras) {
  std::string fields;
  if (is_acceptable_startup_id(extras.startup_id)) {
    fields.append(STARTUP_ID_FIELD).append(extras.startup_id).push_back('\0');
  }
  return fields;
}

HandoffExtras parse_handoff_extras(std::string_view frame_payload) {
  HandoffExtras extras;
  std::size_t start = frame_payload.find('\0');
  if (start == std::string_view::npos) return extras;
  ++start;
  while (start < frame_payload.size()) {
    const std::size_t end = frame_payload.find('\0', start);
    if (end == std::string_view::npos) break;
    const std::string_view field = frame_payload.substr(start, end - start);
    if (field.starts_with(STARTUP_ID_FIELD)) {
      const std::string_view value = field.substr(STARTUP_ID_FIELD.size());
      // An unacceptable duplicate leaves the earlier id in place; an acceptable one replaces it.
      if (is_acceptable_startup_id(value)) extras.startup_id = std::string(value);
    }
    start = end + 1;
  }
  return extras;
}

}  // namespace vorna::integration
