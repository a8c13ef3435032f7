// Differential: parses the same bytes with the host parser's ASCII shortcut and with every
// domain through ICU's UTS #46 processing, and aborts when the two disagree on whether the
// input parses or on its serialisation.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "url/parse_with_mapping.h"
#include "url/url.h"

namespace {

using vorna::url::Url;
using vorna::url::detail::DomainMapping;
using vorna::url::detail::parse_with_domain_mapping;

std::string describe(const std::optional<Url>& url) {
  return url ? "\"" + url->href() + "\"" : std::string("failure");
}

void compare(std::string_view input, const Url* base) {
  const auto shortcut = parse_with_domain_mapping(input, base, DomainMapping::ascii_shortcut);
  const auto icu = parse_with_domain_mapping(input, base, DomainMapping::uts46_only);
  if (shortcut.has_value() == icu.has_value() && (!shortcut || shortcut->href() == icu->href())) {
    return;
  }
  std::fprintf(stderr, "the ASCII shortcut and ICU disagree\n  input:    \"%.*s\"\n",
               static_cast<int>(input.size()), input.data());
  std::fprintf(stderr, "  base:     %s\n  shortcut: %s\n  ICU:      %s\n",
               base ? base->href().c_str() : "none", describe(shortcut).c_str(),
               describe(icu).c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  compare(input, nullptr);

  // The bytes as the host of a special URL, where every one of them reaches the domain
  // mapping unless it ends the host.
  compare("http://" + std::string(input) + "/", nullptr);

  // A relative input takes its host from the base, or brings one of its own.
  static const auto base = vorna::url::parse("https://app.vornasaham.com/a/b?c#d");
  if (!base) std::abort();
  compare(input, &*base);
  compare("//" + std::string(input), &*base);
  return 0;
}
