// The URL serializer and the component getters of the URL API.
#include <string>

#include "bench/url/baseline/url/scheme.h"
#include "bench/url/baseline/url/url.h"

namespace baseline::url {

// Turns a parsed Url back into text, either whole through href() or one component at a time. The
// methods read the stored fields and change none of them. href() joins the fields and takes its
// path from pathname(), while search() and hash() add their delimiter only when something follows
// it.
bool Url::is_special() const {
  return detail::is_special_scheme(scheme);
}

std::string Url::href(bool exclude_fragment) const {
  std::string output;
  output.reserve(scheme.size() + (host ? host->size() + 3 : 0) + 16);
  output += scheme;
  output.push_back(':');
  if (host) {
    output += "//";
    // A password without a username still needs the "@": password "pw" gives ":pw@".
    if (!username.empty() || !password.empty()) {
      output += username;
      if (!password.empty()) {
        output.push_back(':');
        output += password;
      }
      output.push_back('@');
    }
    output += *host;
    if (port) {
      output.push_back(':');
      output += std::to_string(*port);
    }
  }
  // Without "/.", a path starting with an empty segment would read back as a host.
  if (!host && !has_opaque_path() && path.size() > 1 && path[0].empty()) output += "/.";
  output += pathname();
  if (query) {
    output.push_back('?');
    output += *query;
  }
  if (!exclude_fragment && fragment) {
    output.push_back('#');
    output += *fragment;
  }
  return output;
}

std::string Url::protocol() const {
  return scheme + ":";
}

std::string Url::host_component() const {
  if (!host) return {};
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const {
  return host ? *host : std::string();
}

std::string Url::port_component() const {
  return port ? std::to_string(*port) : std::string();
}

std::string Url::pathname() const {
  if (opaque_path) return *opaque_path;
  std::size_t size = 0;
  for (const auto& segment : path) size += segment.size() + 1;
  std::string output;
  output.reserve(size);
  for (const auto& segment : path) {
    output.push_back('/');
    output += segment;
  }
  return output;
}

// A query that is present but empty gives an empty string here, although href() still writes its
// "?".
std::string Url::search() const {
  if (!query || query->empty()) return {};
  std::string output(1, '?');
  output += *query;
  return output;
}

std::string Url::hash() const {
  if (!fragment || fragment->empty()) return {};
  std::string output(1, '#');
  output += *fragment;
  return output;
}

}  // namespace baseline::url
