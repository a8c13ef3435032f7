// Replacing a file's whole content so that a crash, a kill or a full disk at any moment leaves
// either the old content or the new, never a part.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace vorna::integration {

// Writes a temporary file in the same folder, flushes it to disk and renames it over `file`.
// Temporaries left by copies that were killed while saving are removed first. On Windows a
// file another program holds for a moment is waited for (about a second at most); on giving up
// the old file is as it was and the temporary is gone.
Result<void> replace_file(const std::filesystem::path& file, std::string_view bytes);

}  // namespace vorna::integration
