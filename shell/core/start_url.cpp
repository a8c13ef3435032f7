#include "shell/core/start_url.h"

#include "url/url.h"

namespace vorna::shell {

Result<std::string> resolve_start_url(const StartUrl& start, std::string_view internal_origin) {
  std::string text;
  if (start.kind == StartUrl::Kind::BuiltinPage) {
    std::string_view path = start.value;
    // "/index.html" and "index.html" name the same page; "//x" must not turn into a host.
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    // The page server answers a folder with its index page, so an index page opens at the
    // folder's own address: the offline page's address is the origin's root "/".
    if (path == "index.html" || path.ends_with("/index.html")) {
      path.remove_suffix(std::string_view("index.html").size());
    }
    text.reserve(internal_origin.size() + 1 + path.size());
    text.append(internal_origin).append("/").append(path);
  } else {
    text = start.value;
  }
  const auto parsed = url::parse(text);
  if (!parsed) return make_error("invalid start URL \"" + text + "\"");
  return text;
}

Result<std::string> origin_of(std::string_view text) {
  const auto parsed = url::parse(text);
  if (!parsed) return make_error(std::string("invalid URL \"").append(text).append("\""));
  std::string origin = parsed->origin();
  if (origin != "null") return origin;
  // The URL Standard gives custom schemes an opaque origin; a window of such a scheme is
  // still identified by its scheme and host.
  if (!parsed->host || parsed->host->empty()) {
    return make_error(std::string("URL \"").append(text).append("\" has no origin"));
  }
  origin = parsed->scheme;
  origin.append("://").append(*parsed->host);
  if (parsed->port) origin.append(":").append(std::to_string(*parsed->port));
  return origin;
}

}  // namespace vorna::shell
