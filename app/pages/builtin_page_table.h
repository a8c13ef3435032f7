// The built-in pages, packed into the program when it is built.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::pages {

struct BuiltinPageTable {
  // Page key ("/" + path relative to the front-end directory) -> the page's bytes.
  std::map<std::string, std::string_view, std::less<>> assets;
  // One "'sha256-…'" source per script file, applied to every HTML page.
  std::vector<std::string> global_script_hashes;
  // Per HTML page key: the sources of its inline scripts.
  std::map<std::string, std::vector<std::string>, std::less<>> inline_script_hashes;

  std::optional<std::string_view> get(std::string_view key) const {
    auto it = assets.find(key);
    if (it == assets.end()) return std::nullopt;
    return it->second;
  }
};

// The table generated from src/ by the page packer at build time.
BuiltinPageTable packed_builtin_pages();

}  // namespace vorna::pages
