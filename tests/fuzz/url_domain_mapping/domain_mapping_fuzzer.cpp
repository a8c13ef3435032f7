// Differential: parses the same bytes three ways and aborts when they disagree on whether the
// input parses or on the URL it gives:
//  - the program's way: the common shape's short route first, the ASCII shortcut for hosts;
//  - the state machine alone, with the ASCII shortcut;
//  - the state machine alone, with every domain through ICU's UTS #46 processing.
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
using vorna::url::detail::Route;

std::string describe(const std::optional<Url>& url) {
  return url ? "\"" + url->href() + "\"" : std::string("failure");
}

// Every field of the record, not only what the serialisation shows.
bool same_url(const std::optional<Url>& a, const std::optional<Url>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  return a->scheme == b->scheme && a->username == b->username && a->password == b->password &&
         a->host == b->host && a->port == b->port && a->path == b->path &&
         a->opaque_path == b->opaque_path && a->query == b->query && a->fragment == b->fragment;
}

void disagree(const char* what, std::string_view input, const Url* base,
              const std::optional<Url>& first, const std::optional<Url>& second) {
  std::fprintf(stderr, "%s disagree\n  input:  \"%.*s\"\n", what, static_cast<int>(input.size()),
               input.data());
  std::fprintf(stderr, "  base:   %s\n  first:  %s\n  second: %s\n",
               base ? base->href().c_str() : "none", describe(first).c_str(),
               describe(second).c_str());
  std::abort();
}

void compare(std::string_view input, const Url* base) {
  const auto program = parse_with_domain_mapping(input, base, DomainMapping::ascii_shortcut);
  const auto machine = parse_with_domain_mapping(input, base, DomainMapping::ascii_shortcut,
                                                 Route::state_machine_only);
  const auto icu =
      parse_with_domain_mapping(input, base, DomainMapping::uts46_only, Route::state_machine_only);
  if (!same_url(program, machine)) {
    disagree("the short route and the state machine", input, base, program, machine);
  }
  if (machine.has_value() != icu.has_value() || (machine && machine->href() != icu->href())) {
    disagree("the ASCII shortcut and ICU", input, base, machine, icu);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  compare(input, nullptr);

  // The bytes as the host of a special URL, where every one of them reaches the domain
  // mapping unless it ends the host.
  compare("http://" + std::string(input) + "/", nullptr);
  // And after the host of a URL of the common shape, where they reach its port, path, query
  // and fragment.
  compare("https://app.vornasaham.com" + std::string(input), nullptr);

  // A relative input takes its host from the base, or brings one of its own.
  static const auto base = vorna::url::parse("https://app.vornasaham.com/a/b?c#d");
  if (!base) std::abort();
  compare(input, &*base);
  compare("//" + std::string(input), &*base);
  return 0;
}
