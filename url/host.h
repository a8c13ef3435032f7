// The host parser of the URL Standard. Hosts are returned serialised.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "url/idna.h"

namespace vorna::url::detail {

namespace host_code_points {

constexpr std::array<bool, 256> make_forbidden_host() {
  std::array<bool, 256> set{};
  for (unsigned char c : std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17)) set[c] = true;
  return set;
}

constexpr std::array<bool, 256> make_forbidden_domain() {
  std::array<bool, 256> set = make_forbidden_host();
  for (int c = 0; c <= 0x1F; ++c) set[c] = true;
  set['%'] = true;
  set[0x7F] = true;
  return set;
}

inline constexpr std::array<bool, 256> kForbiddenHost = make_forbidden_host();
inline constexpr std::array<bool, 256> kForbiddenDomain = make_forbidden_domain();

}  // namespace host_code_points

constexpr bool is_forbidden_host_code_point(unsigned char c) {
  return host_code_points::kForbiddenHost[c];
}

constexpr bool is_forbidden_domain_code_point(unsigned char c) {
  return host_code_points::kForbiddenDomain[c];
}

// The "host parser": IPv6 in brackets, an opaque host when is_opaque (non-special schemes),
// otherwise a domain (UTS #46) or, when it ends in a number, an IPv4 address.
std::optional<std::string> parse_host(std::string_view input, bool is_opaque,
                                      DomainMapping mapping = DomainMapping::ascii_shortcut);

// The "opaque-host parser".
std::optional<std::string> parse_opaque_host(std::string_view input);

}  // namespace vorna::url::detail
