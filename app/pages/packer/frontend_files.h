// The files of the front-end directory, as the page packer reads them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace vorna::pages::packer {

struct FrontendFile {
  std::string key;    // "/" + the path relative to the front-end directory, "/"-separated
  std::string bytes;  // the file's exact bytes
};

// Every regular file below `directory`, recursively, sorted by key.
Result<std::vector<FrontendFile>> read_frontend_files(const std::filesystem::path& directory);

}  // namespace vorna::pages::packer
