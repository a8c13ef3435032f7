/*
 * Asks GLib's resolver for the proxies of one https URL and turns its list of URIs into a route; a
 * failed lookup gives the direct route.
 */
#include <gio/gio.h>

#include <string>
#include <vector>

#include "app/probe/system_proxy.h"

namespace vorna::probe {

ProxyRoute system_proxy_route(std::string_view host, std::uint16_t port) {
  // An embedded NUL would end the URL early at c_str(), and the lookup would be for something
  // else.
  if (host.empty() || host.find('\0') != std::string_view::npos) return direct_route();
  const std::string url = https_url(host, port);
  // Owned by GLib; the same object libsoup asks for the web view's connections.
  GProxyResolver* resolver = g_proxy_resolver_get_default();
  if (resolver == nullptr) return direct_route();
  GError* error = nullptr;
  gchar** uris = g_proxy_resolver_lookup(resolver, url.c_str(), nullptr, &error);
  if (uris == nullptr) {
    g_clear_error(&error);
    return direct_route();
  }
  std::vector<std::string> list;
  for (gchar** uri = uris; *uri != nullptr; ++uri) list.emplace_back(*uri);
  // The strings have been copied into list, so GLib's array can go first.
  g_strfreev(uris);
  return route_from_uris(list);
}

}  // namespace vorna::probe
