// IPv6 addresses in URL hosts (URL Standard, "IPv6 parser" and "IPv6 serializer").
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace baseline::url::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses the text between the brackets: "::" compression and an embedded IPv4 tail.
std::optional<Ipv6Address> parse_ipv6(std::string_view input);

// Lower-case hex pieces, the first longest run of two or more zero pieces compressed; no brackets.
std::string serialize_ipv6(const Ipv6Address& address);

}  // namespace baseline::url::detail
