// Parses arbitrary bytes, alone and against a few bases, and checks that what parses
// serialises to a string that parses back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "url/url.h"

namespace {

void fail(const char* what, const std::string& first, const std::string& second) {
  std::fprintf(stderr, "%s\n  first:  %s\n  second: %s\n", what, first.c_str(), second.c_str());
  std::abort();
}

// The Standard's round trip: parse(href).href == href, with the exceptions it admits. A URL
// without host whose path starts with an empty segment serialises with "/." in front (so it
// stays a path), which holds as well; nothing here needs to be excluded.
void check_round_trip(const vorna::url::Url& url) {
  const std::string href = url.href();
  const auto again = vorna::url::parse(href);
  if (!again) fail("href does not parse again", href, "");
  if (again->href() != href) fail("href changes on a second parse", href, again->href());
  // The components survive as well.
  if (again->origin() != url.origin()) fail("origin changes", url.origin(), again->origin());
  if (again->pathname() != url.pathname())
    fail("pathname changes", url.pathname(), again->pathname());
  (void)url.host_component();
  (void)url.search();
  (void)url.hash();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  if (const auto url = vorna::url::parse(input)) check_round_trip(*url);

  static const char* const kBases[] = {"https://app.vornasaham.com/a/b?c#d", "file:///C:/dir/file",
                                       "sc://host/path", "about:blank"};
  for (const char* base_text : kBases) {
    const auto base = vorna::url::parse(base_text);
    if (!base) std::abort();
    if (const auto url = vorna::url::parse(input, &*base)) check_round_trip(*url);
  }

  // The same bytes as a base: any URL that parses may serve as one.
  if (const auto base = vorna::url::parse(input)) {
    if (const auto url = vorna::url::parse("../x?y#z", &*base)) check_round_trip(*url);
  }
  return 0;
}
