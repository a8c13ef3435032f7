// The host parser of the URL Standard. Hosts are returned serialised.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bench/url/baseline/url/idna.h"

namespace baseline::url::detail {

bool is_forbidden_host_code_point(unsigned char c);
bool is_forbidden_domain_code_point(unsigned char c);

// The "host parser": IPv6 in brackets, an opaque host when is_opaque (non-special schemes),
// otherwise a domain (UTS #46) or, when it ends in a number, an IPv4 address.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque,
                                      DomainMapping mapping = DomainMapping::ascii_shortcut);

// The "opaque-host parser".
std::optional<std::string> parse_opaque_host(std::string_view input);

}  // namespace baseline::url::detail
