// UTS #46 ToASCII as ICU provides it on each platform: linked on Linux, the system's icu.dll
// loaded at run time on Windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace baseline::url::detail {

struct Uts46Output {
  std::string ascii;
  std::uint32_t errors = 0;  // ICU's UIDNA_ERROR_* bits
};

// ToASCII with the URL Standard's options: CheckBidi, CheckJoiners, nontransitional
// processing, no STD3 rules. Nothing when no implementation is available or it refuses the
// input outright (ICU does for a label too long for its Punycode encoder).
std::optional<Uts46Output> run_uts46(std::string_view domain);

}  // namespace baseline::url::detail
