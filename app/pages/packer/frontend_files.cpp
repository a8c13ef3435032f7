/*
 * Loads a directory tree into memory as a sorted list of keys and bytes. The first file that
 * cannot be opened or read ends the whole walk with an error, so the caller never gets a partial
 * list.
 */
#include "app/pages/packer/frontend_files.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace vorna::pages::packer {
namespace {

Result<std::string> read_file(const std::filesystem::path& path) {
  // Binary mode prevents newline translation, which would alter the bytes on some platforms.
  std::ifstream in(path, std::ios::binary);
  if (!in) return make_error("cannot open " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return make_error("cannot read " + path.string());
  return bytes;
}

}  // namespace

Result<std::vector<FrontendFile>> read_frontend_files(const std::filesystem::path& directory) {
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    return make_error("front-end directory " + directory.string() + " does not exist");
  }
  std::vector<FrontendFile> files;
  std::filesystem::recursive_directory_iterator walk(directory, error);
  for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
    if (!walk->is_regular_file(error)) continue;
    auto bytes = read_file(walk->path());
    if (!bytes) return bytes.error();
    std::string relative = walk->path().lexically_relative(directory).generic_string();
    files.push_back({"/" + relative, std::move(*bytes)});
  }
  // A failure to open the directory also arrives here, because the loop tests the error before its
  // first step.
  if (error) return make_error("cannot list " + directory.string() + ": " + error.message());
  // The walk's order is unspecified; sorting makes the result independent of the file system.
  std::sort(files.begin(), files.end(),
            [](const FrontendFile& a, const FrontendFile& b) { return a.key < b.key; });
  return files;
}

}  // namespace vorna::pages::packer
