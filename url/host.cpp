/*
 * Turns the host text of a URL into its serialised form, or nothing when it is invalid. A leading
 * "[" selects IPv6 before is_opaque is consulted; other text is percent-encoded when opaque, else
 * decoded, mapped to ASCII and tested for IPv4.
 */
#include "url/host.h"

#include "url/idna.h"
#include "url/ipv4.h"
#include "url/ipv6.h"
#include "url/percent_encode.h"

namespace vorna::url::detail {

// An empty input gives an empty string here, whereas parse_host's domain branch fails on one.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  std::string output;
  output.reserve(input.size());
  percent_encode_append(output, input, kC0ControlSet);
  return output;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque,
                                      DomainMapping mapping) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return std::nullopt;
    const auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    // Built by appending: "[" + s + "]" trips a false -Wrestrict in g++ 12.
    std::string host(1, '[');
    host += serialize_ipv6(*address);
    host.push_back(']');
    return host;
  }
  if (is_opaque) return parse_opaque_host(input);
  // The Standard decodes as UTF-8 "without BOM"; domain_to_ascii reads the bytes that way.
  std::string decoded;
  // domain may view decoded, so decoded must outlive it. Decoding comes before the forbidden-byte
  // check: "a%2Fb" becomes "a/b", which domain_to_ascii refuses.
  std::string_view domain = input;
  if (input.find('%') != std::string_view::npos) {
    decoded = percent_decode(input);
    domain = decoded;
  }
  auto ascii_domain = domain_to_ascii(domain, mapping);
  if (!ascii_domain) return std::nullopt;
  // A host that ends in a number but is no IPv4 address fails; it never falls back to a domain.
  if (ends_in_a_number(*ascii_domain)) {
    const auto ipv4 = parse_ipv4(*ascii_domain);
    if (!ipv4) return std::nullopt;
    return serialize_ipv4(*ipv4);
  }
  return ascii_domain;
}

}  // namespace vorna::url::detail
