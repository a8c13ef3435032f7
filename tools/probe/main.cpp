// vorna-probe HOST [PORT]: the program's start-up reachability check, for support staff.
// Prints the proxy the check goes through ("proxy: none" or "proxy: HOST:PORT", never any
// credentials), then "reachable" (exit 0) or "unreachable" (exit 1). Standard error names the
// program's support log, which support asks the customer for next.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/config/config_bundle.h"
#include "app/probe/probe.h"
#include "app/probe/socket_seam.h"
#include "log/support_log.h"

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fputs("usage: vorna-probe HOST [PORT]\n", stderr);
    return 2;
  }
  const std::string_view host = argv[1];
  std::uint16_t port = vorna::probe::SERVICE_PORT;
  if (argc == 3) {
    const std::string_view text = argv[2];
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    if (error != std::errc{} || end != text.data() + text.size() || port == 0) {
      std::fputs("vorna-probe: PORT must be a number from 1 to 65535\n", stderr);
      return 2;
    }
  }
  if (auto log = vorna::log::log_path(vorna::config::APP_IDENTIFIER)) {
    std::fprintf(stderr, "log: %s\n", log->string().c_str());
  }
  const auto route = vorna::probe::route_to(host, port, std::nullopt);
  std::printf("proxy: %s\n", vorna::probe::describe_first_hop(route).c_str());
  std::fflush(stdout);
  const bool reachable =
      vorna::probe::check_route(vorna::probe::system_sockets(), host, port, route);
  std::puts(reachable ? "reachable" : "unreachable");
  return reachable ? 0 : 1;
}
