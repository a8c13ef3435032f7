// Any request URL, any policy text and any page text: the page server answers without crashing,
// always finds the offline page, and leaves no nonce placeholder behind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/pages/page_server.h"

namespace {

using vorna::pages::BuiltinPageTable;
using vorna::pages::Response;

constexpr std::string_view kOrigin = "http://vorna.localhost";
constexpr std::string_view kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:";

void check(bool condition) {
  if (!condition) std::abort();
}

void check_response(const Response& response, bool with_policy) {
  check(response.status == 200 && response.reason == "OK");
  check(response.headers.size() == 2 || response.headers.size() == 3);
  check(response.headers[0].first == "Access-Control-Allow-Origin");
  check(response.headers[1].first == "Content-Type");
  if (with_policy && response.headers.size() == 3) {
    check(response.body.find(vorna::pages::kStyleNoncePlaceholder) == std::string::npos);
    check(response.body.find(vorna::pages::kScriptNoncePlaceholder) == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::uint64_t counter = data[0];
  auto random = [&counter] { return counter++ * 0x9E3779B97F4A7C15ull; };

  if (data[0] % 2 == 0) {
    // The shipped pages, asked for by any URL of the internal origin or by raw text.
    static const BuiltinPageTable packed = vorna::pages::packed_builtin_pages();
    std::string url =
        data[0] % 4 == 0 ? std::string(kOrigin) + std::string(input) : std::string(input);
    check_response(vorna::pages::serve_builtin_page(url, kOrigin, kOrigin, packed, kPolicy, random),
                   true);
    return 0;
  }

  // "policy \0 page \0 url": a fixture table around random page text under a random policy.
  std::size_t first = input.find('\0');
  std::size_t second = first == std::string_view::npos ? first : input.find('\0', first + 1);
  std::string_view policy = input.substr(0, first);
  std::string_view page =
      first == std::string_view::npos ? "" : input.substr(first + 1, second - first - 1);
  std::string_view url = second == std::string_view::npos ? "" : input.substr(second + 1);

  BuiltinPageTable table;
  table.assets.emplace("/index.html", page);
  table.assets.emplace("/offline.js", page);
  table.global_script_hashes = {"'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='"};
  table.inline_script_hashes["/index.html"] = {std::string(policy.substr(0, 8))};
  check_response(vorna::pages::serve_builtin_page(std::string(kOrigin) + std::string(url), policy,
                                                  kOrigin, table, policy, random),
                 !policy.empty());
  return 0;
}
