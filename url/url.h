// A URL parser following the WHATWG URL Standard.
// Depends on nothing of the program.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorna::url {

// The URL record of the Standard. Hosts are kept in their serialised form
// (domains ASCII-lower-cased and IDNA-mapped, IPv4 dotted, IPv6 bracketed).
struct Url {
  // Provided (not defaulted) so that a record the parser builds in place, in the std::optional
  // it returns, is not zero-filled before its members are constructed.
  Url() {}

  std::string scheme;  // lower case, without ":"
  std::string username;
  std::string password;
  std::optional<std::string> host;
  std::optional<std::uint16_t> port;
  std::vector<std::string> path;  // segments, when the path is not opaque
  std::optional<std::string> opaque_path;
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  bool is_special() const;
  bool has_opaque_path() const { return opaque_path.has_value(); }

  // The URL serializer, fragment included unless exclude_fragment.
  std::string href(bool exclude_fragment = false) const;
  // ASCII serialisation of the origin; "null" for opaque origins.
  std::string origin() const;

  // The components of the URL API (its "API" section).
  std::string protocol() const;        // scheme + ":"
  std::string host_component() const;  // "host" of the API: hostname plus ":" port
  std::string hostname() const;
  std::string port_component() const;  // "" when absent
  std::string pathname() const;
  std::string search() const;  // "" or "?" + query (when non-empty)
  std::string hash() const;    // "" or "#" + fragment (when non-empty)
};

// The basic URL parser. Returns nothing on failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

// Convenience: parse input against a base given as text (the base is parsed first).
std::optional<Url> parse(std::string_view input, std::string_view base);

}  // namespace vorna::url
