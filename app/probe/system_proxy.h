// The system's answer to "which proxies would the web view use for https://HOST:PORT/?".
// Linux: GLib's default proxy resolver, the one WebKitGTK's network stack asks. Windows: the
// user's Internet settings through WinHTTP (a configuration script or auto-detection given at
// most 3 s). A failure to ask is the direct way.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/probe/proxy_route.h"

namespace vorna::probe {

ProxyRoute system_proxy_route(std::string_view host, std::uint16_t port);

}  // namespace vorna::probe
