// "domain to ASCII" of the URL Standard, UTS #46 processing through ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace baseline::url::detail {

// How an ASCII domain without "xn--" labels is mapped. Both give the same result; the
// shortcut spares the ICU call that nearly every host would otherwise take. uts46_only exists
// so that tests, the differential fuzzer and the benchmarks can compare the two.
enum class DomainMapping { ascii_shortcut, uts46_only };

// domain is UTF-8 (ill-formed sequences count as U+FFFD and fail). beStrict is false, as the
// host parser uses it. Nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain,
                                           DomainMapping mapping = DomainMapping::ascii_shortcut);

}  // namespace baseline::url::detail
