// Semantic Versioning 2.0.0 (https://semver.org/): strict parsing of a version text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vorna::config {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre_release;  // the dot-separated identifiers after "-"; empty when absent
  std::string build;        // the build metadata after "+"; empty when absent

  bool operator==(const SemanticVersion&) const = default;
};

// Accepts exactly the grammar of SemVer 2.0.0: no leading "v", no surrounding spaces, no
// leading zeros in numeric parts, no empty identifiers. Numbers must fit in 64 bits.
Result<SemanticVersion> parse_semantic_version(std::string_view text);

std::string to_string(const SemanticVersion& version);

}  // namespace vorna::config
