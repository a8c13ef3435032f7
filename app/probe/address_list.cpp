/*
 * Turns a host and port into endpoints and tests whether one of them accepts a connection. The
 * host is tried as an IPv4 literal, then as an IPv6 literal, and goes to the resolver only when
 * neither fits. The probe takes the endpoints in order, one socket at a time, and stops at the
 * first success. The overloads without a SocketSeam parameter use system_sockets().
 */
#include "app/probe/address_list.h"

#include <string>

#include "app/probe/socket_seam.h"

namespace vorna::probe {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Needs exactly four decimal parts and nothing after them. On failure `out` may be partly written,
// so callers must discard it.
bool parse_ipv4_bytes(std::string_view text, std::uint8_t* out) {
  std::size_t i = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    const std::size_t start = i;
    unsigned value = 0;
    // Stopping after three digits keeps the value at 999 or less, so it cannot overflow.
    while (i < text.size() && is_digit(text[i]) && i - start < 3) {
      value = value * 10 + static_cast<unsigned>(text[i] - '0');
      ++i;
    }
    const std::size_t digits = i - start;
    // "0" is accepted but "010" is not: some parsers read a leading zero as octal and would get 8.
    if (digits == 0 || value > 255 || (digits > 1 && text[start] == '0')) return false;
    if (i < text.size() && is_digit(text[i])) return false;  // a fourth digit
    out[part] = static_cast<std::uint8_t>(value);
  }
  return i == text.size();
}

}  // namespace

std::optional<Endpoint> parse_ipv4_literal(std::string_view text, std::uint16_t port) {
  Endpoint endpoint;
  endpoint.family = Endpoint::Family::V4;
  endpoint.port = port;
  if (!parse_ipv4_bytes(text, endpoint.address.data())) return std::nullopt;
  return endpoint;
}

// Stores the groups in the order written and remembers where "::" stood, then spreads them over
// the eight places. A zone suffix such as "%1" is not hexadecimal, so it makes the text no
// literal.
std::optional<Endpoint> parse_ipv6_literal(std::string_view text, std::uint16_t port) {
  std::uint16_t groups[8] = {};
  int count = 0;
  int compress_at = -1;  // index of the group where "::" stands
  std::size_t i = 0;

  // Consumed here because the loop expects a group at each start. "::" alone skips the loop and
  // gives the all-zero address.
  if (text.starts_with("::")) {
    compress_at = 0;
    i = 2;
  } else if (text.starts_with(":")) {
    return std::nullopt;
  }

  while (i < text.size()) {
    // Text is left although all eight groups are filled.
    if (count == 8) return std::nullopt;
    const std::size_t colon = text.find(':', i);
    const std::string_view piece =
        text.substr(i, colon == std::string_view::npos ? colon : colon - i);
    if (piece.find('.') != std::string_view::npos) {
      // An embedded IPv4 address fills the last two groups and ends the text.
      std::uint8_t v4[4];
      if (colon != std::string_view::npos || count > 6 || !parse_ipv4_bytes(piece, v4)) {
        return std::nullopt;
      }
      groups[count++] = static_cast<std::uint16_t>(v4[0] << 8 | v4[1]);
      groups[count++] = static_cast<std::uint16_t>(v4[2] << 8 | v4[3]);
      i = text.size();
      break;
    }
    if (piece.empty() || piece.size() > 4) return std::nullopt;
    unsigned value = 0;
    for (char c : piece) {
      const int digit = hex_value(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<unsigned>(digit);
    }
    groups[count++] = static_cast<std::uint16_t>(value);
    i += piece.size();
    if (i == text.size()) break;
    ++i;  // the ":"
    // A second colon right after the first marks the "::", which stands before group `count`. Only
    // one is allowed, since with two the number of zeros in each would be ambiguous.
    if (i < text.size() && text[i] == ':') {
      if (compress_at >= 0) return std::nullopt;
      compress_at = count;
      ++i;
    } else if (i == text.size()) {
      return std::nullopt;  // a lone trailing ":"
    }
  }

  // Without "::" all eight groups must be written; with it at most seven, so it stands for at
  // least one zero group.
  if (compress_at < 0 ? count != 8 : count > 7) return std::nullopt;

  Endpoint endpoint;
  endpoint.family = Endpoint::Family::V6;
  endpoint.port = port;
  std::uint16_t expanded[8] = {};
  const int head = compress_at < 0 ? count : compress_at;
  for (int g = 0; g < head; ++g) expanded[g] = groups[g];
  // Moves the groups after "::" to the end. "fe80::1:2" has count 3 and head 1, so its last two
  // groups land at 8 - 2 = 6 and 8 - 1 = 7, and places 1 to 5 stay zero.
  for (int g = head; g < count; ++g) expanded[8 - (count - g)] = groups[g];
  // High byte first: the network order in which socket addresses hold these bytes.
  for (int g = 0; g < 8; ++g) {
    endpoint.address[2 * g] = static_cast<std::uint8_t>(expanded[g] >> 8);
    endpoint.address[2 * g + 1] = static_cast<std::uint8_t>(expanded[g] & 0xff);
  }
  return endpoint;
}

std::optional<std::vector<Endpoint>> build_address_list(SocketSeam& sockets, std::string_view host,
                                                        std::uint16_t port) {
  // Literals are answered here with a single endpoint and never reach the resolver.
  if (auto v4 = parse_ipv4_literal(host, port)) return std::vector<Endpoint>{*v4};
  if (auto v6 = parse_ipv6_literal(host, port)) return std::vector<Endpoint>{*v6};
  // The resolver takes a C string: a NUL would silently cut the name short.
  if (host.find('\0') != std::string_view::npos) return std::nullopt;
  return sockets.resolve(std::string(host), port);
}

std::optional<std::vector<Endpoint>> build_address_list(std::string_view host, std::uint16_t port) {
  return build_address_list(system_sockets(), host, port);
}

// The timeout is handed out anew for each endpoint, so three pending connects at 200 ms can take
// about 600 ms. An empty list gives false.
bool probe_endpoints(SocketSeam& sockets, std::span<const Endpoint> endpoints,
                     std::chrono::milliseconds timeout) {
  for (const Endpoint& endpoint : endpoints) {
    const auto socket = sockets.open(endpoint.family);
    // There is nothing to close here, and a later endpoint may be of the other family.
    if (!socket) continue;
    bool connected = false;
    switch (sockets.start_connect(*socket, endpoint)) {
      case SocketSeam::Start::Connected:
        connected = true;
        break;
      case SocketSeam::Start::InProgress:
        connected = sockets.wait_connected(*socket, timeout) == SocketSeam::Wait::Connected;
        break;
      case SocketSeam::Start::Failed:
        break;
    }
    // Runs for all three start results, so the socket is released before the loop returns or moves
    // on.
    sockets.close(*socket);
    if (connected) return true;
  }
  return false;
}

bool probe_endpoints(std::span<const Endpoint> endpoints, std::chrono::milliseconds timeout) {
  return probe_endpoints(system_sockets(), endpoints, timeout);
}

}  // namespace vorna::probe
