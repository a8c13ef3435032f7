// Any content of the window-state file: reading never crashes, and whatever it accepts is
// written back in a form that reads as the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/integration/window_state/state_file.h"

using namespace vorna::integration;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto cache = parse_state_text(text);
  if (!cache.ok()) return 0;
  auto again = parse_state_text(serialize_state_file(*cache));
  if (!again.ok() || *again != *cache) std::abort();
  return 0;
}
