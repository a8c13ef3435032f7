// Any bytes a process may send to the hand-off endpoint: the stream framing, the payload
// decoder and the reader of the fields after the payload must take them without reading out
// of bounds, and what they give must be valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/integration/single_instance/handoff_extras.h"
#include "app/integration/single_instance/handoff_frame.h"
#include "app/integration/single_instance/handoff_payload.h"

using namespace vorna::integration;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const HandoffMessage message = parse_handoff_payload(data, size);
  if (!is_valid_utf8(message.cwd)) std::abort();
  for (const auto& arg : message.args) {
    if (!is_valid_utf8(arg) || arg.find('|') != std::string::npos) std::abort();
  }
  // Whatever follows the payload, a start-up id that comes out is one worth passing on.
  const HandoffExtras extras =
      parse_handoff_extras(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!extras.startup_id.empty() && !is_acceptable_startup_id(extras.startup_id)) std::abort();

  HandoffFrameReader reader;
  const char* bytes = reinterpret_cast<const char*>(data);
  std::size_t used = 0;
  // Pieces of varying size, as a socket may deliver them.
  for (std::size_t step = 1; used < size && reader.state() == HandoffFrameReader::State::NeedMore;
       step = step * 3 + 1) {
    const std::size_t piece = step < size - used ? step : size - used;
    const std::size_t took = reader.feed(bytes + used, piece);
    if (took > piece) std::abort();
    used += took;
    if (took < piece) break;
  }
  if (reader.state() == HandoffFrameReader::State::Complete) {
    const auto& payload = reader.payload();
    (void)parse_handoff_payload(payload.data(), payload.size());
  }
  return 0;
}
