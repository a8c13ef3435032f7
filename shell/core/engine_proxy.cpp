/*
 * Cuts a configured proxy URL down to scheme and host part, or gives nothing when it is unusable.
 */
#include "shell/core/engine_proxy.h"

#include <string_view>

namespace vorna::shell {

std::optional<std::string> engine_proxy(const WindowConfigEntry& config) {
  if (!config.proxy_url) return std::nullopt;
  const std::string& proxy = *config.proxy_url;
  for (const std::string_view scheme : {"http://", "socks5://"}) {
    if (proxy.rfind(scheme, 0) != 0) continue;
    std::string_view rest = std::string_view(proxy).substr(scheme.size());
    // "host:1080/x" becomes "host:1080"; without a slash, find gives npos and everything stays.
    rest = rest.substr(0, rest.find('/'));
    if (rest.empty() || rest.find_first_of(" \"") != std::string_view::npos) return std::nullopt;
    return std::string(scheme) + std::string(rest);
  }
  return std::nullopt;
}

}  // namespace vorna::shell
