// The window-state file: one JSON object from window label to record.
#pragma once

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include "app/integration/window_state/window_state_record.h"
#include "base/result.h"

namespace vorna::integration {

// Deeper nesting than this is refused before it is built.
inline constexpr int STATE_FILE_NESTING_LIMIT = 128;

// The ten members of the first layout are required in each record, in any order; "dpi" may be
// absent (older files); other members are skipped. A missing member, a wrong type, a number out
// of range, malformed JSON or too deep nesting makes the whole input unusable.
Result<WindowStateCache> parse_state_file(std::istream& input);
Result<WindowStateCache> parse_state_text(std::string_view text);

// Reads the file through an 8 KiB buffer.
Result<WindowStateCache> read_state_file(const std::filesystem::path& file);

// Two-space indentation, ": " after keys, record members in a fixed order ("dpi" last, so
// that older readers, which skip it, still find the rest), no trailing newline; an empty cache is
// "{}".
std::string serialize_state_file(const WindowStateCache& cache);

}  // namespace vorna::integration
