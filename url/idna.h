// "domain to ASCII" of the URL Standard, UTS #46 processing through ICU.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vorna::url::detail {

// domain is UTF-8 (ill-formed sequences count as U+FFFD and fail). beStrict is false, as the
// host parser uses it. Nothing on failure.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace vorna::url::detail
