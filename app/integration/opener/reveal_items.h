// Shows files selected in the file manager's view of their folders.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"

namespace vorna::integration {

// Every path must exist. Synchronous; does not wait for the file manager.
Result<void> reveal_items(const std::vector<std::string>& paths);

}  // namespace vorna::integration
