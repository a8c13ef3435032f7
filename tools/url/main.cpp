// vorna-url: reads JSON lines [input, base-or-null] on standard input and writes, per line, the
// parsed URL's components and the internal-URL verdict, or {"failure": true}.
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/config/internal_origin.h"
#include "app/config/service_host.h"
#include "app/navigation/internal_url.h"
#include "url/url.h"

namespace {

using nlohmann::ordered_json;

constexpr std::string_view FAILURE_LINE = "{\"failure\":true}";

std::optional<vorna::url::Url> parse_line(const std::string& line) {
  const auto request = nlohmann::json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!request.is_array() || request.size() != 2 || !request[0].is_string()) return std::nullopt;
  const std::string& input = request[0].get_ref<const std::string&>();
  if (request[1].is_null()) return vorna::url::parse(input);
  if (!request[1].is_string()) return std::nullopt;
  return vorna::url::parse(input, std::string_view(request[1].get_ref<const std::string&>()));
}

std::string describe(const vorna::url::Url& url) {
  ordered_json out;
  out["href"] = url.href();
  out["origin"] = url.origin();
  out["protocol"] = url.protocol();
  out["username"] = url.username;
  out["password"] = url.password;
  out["host"] = url.host_component();
  out["hostname"] = url.hostname();
  out["port"] = url.port_component();
  out["pathname"] = url.pathname();
  out["search"] = url.search();
  out["hash"] = url.hash();
  out["internal"] = vorna::navigation::is_internal_url(url, vorna::config::SERVICE_HOST,
                                                       vorna::config::INTERNAL_ORIGIN_HOST);
  return out.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

std::string answer(const std::string& line) {
  try {
    const auto url = parse_line(line);
    if (!url) return std::string(FAILURE_LINE);
    return describe(*url);
  } catch (const std::exception&) {
    return std::string(FAILURE_LINE);
  }
}

}  // namespace

int main() {
  std::ios::sync_with_stdio(false);
  std::cin.tie(nullptr);
  // Someone typing wants each answer at once; a pipe of 100,000 lines wants big writes.
  const bool interactive = ::isatty(STDIN_FILENO) == 1;

  // Every line gets exactly one answer line, blank and malformed ones included, so that answers
  // stay aligned with their inputs.
  std::string line;
  std::string out;
  out.reserve(1 << 16);
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += answer(line);
    out += '\n';
    if (interactive || out.size() >= (1 << 16)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      if (interactive) std::fflush(stdout);
      out.clear();
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return std::ferror(stdout) ? 1 : 0;
}
