// The origin of a URL (URL Standard, "origin"), serialised as ASCII.
#include <string>

#include "bench/url/baseline/url/url.h"

namespace baseline::url {

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL has the origin of the URL it was made for, when that one is http(s).
    const auto path_url = parse(pathname());
    if (path_url && (path_url->scheme == "http" || path_url->scheme == "https")) {
      return path_url->origin();
    }
    return "null";
  }
  if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" ||
      scheme == "wss") {
    std::string output = scheme;
    output += "://";
    if (host) output += *host;
    if (port) {
      output.push_back(':');
      output += std::to_string(*port);
    }
    return output;
  }
  // "file" origins are left to the implementation; like browsers, they are opaque.
  return "null";
}

}  // namespace baseline::url
