// Hostile argument bytes for the opener's host operations. The scopes are chosen so that no
// input can launch anything: empty, or allowing and denying everything (a denial wins), which
// still runs the pattern matching on whatever url or path the bytes carry.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "app/integration/opener/opener_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vorna::integration::OpenerScope;
  const std::string_view args(reinterpret_cast<const char*>(data), size);
  static const OpenerScope nothing{};
  static const OpenerScope everything_denied{
      {nlohmann::json{{"url", "*"}}, nlohmann::json{{"path", "*"}}},
      {nlohmann::json{{"url", "*"}}, nlohmann::json{{"path", "*"}}}};
  for (const OpenerScope* scope : {&nothing, &everything_denied}) {
    auto url = vorna::integration::open_url(args, *scope);
    auto path = vorna::integration::open_path(args, *scope);
    // Nothing may ever be launched: every answer is an error.
    if (url.ok() || path.ok()) __builtin_trap();
  }
  return 0;
}
