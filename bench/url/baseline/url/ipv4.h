// IPv4 addresses in URL hosts (URL Standard, "IPv4 parser" and "IPv4 serializer").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace baseline::url::detail {

// The "ends in a number checker": decides whether a domain is to be parsed as IPv4.
bool ends_in_a_number(std::string_view input);

// Accepts every number form of the Standard: decimal, octal ("0" prefix), hexadecimal ("0x"),
// and fewer than four parts, the last one filling the remaining bytes.
std::optional<std::uint32_t> parse_ipv4(std::string_view input);

std::string serialize_ipv4(std::uint32_t address);

}  // namespace baseline::url::detail
