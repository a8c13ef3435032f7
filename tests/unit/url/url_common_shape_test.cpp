// The short route for URLs of the common shape against the state machine: both must give the
// same record for every input, with or without a base, whether the route takes the input or
// leaves it to the state machine.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/parse_with_mapping.h"
#include "url/url.h"

namespace {

using vorna::url::Url;
using vorna::url::detail::DomainMapping;
using vorna::url::detail::parse_with_domain_mapping;
using vorna::url::detail::Route;

struct ShapeCase {
  const char* name;
  std::string input;
  std::optional<std::string> href;  // without a base; nothing: must fail
};

void expect_same_record(const std::optional<Url>& short_route, const std::optional<Url>& machine) {
  ASSERT_EQ(short_route.has_value(), machine.has_value());
  if (!short_route) return;
  EXPECT_EQ(short_route->scheme, machine->scheme);
  EXPECT_EQ(short_route->username, machine->username);
  EXPECT_EQ(short_route->password, machine->password);
  EXPECT_EQ(short_route->host, machine->host);
  EXPECT_EQ(short_route->port, machine->port);
  EXPECT_EQ(short_route->path, machine->path);
  EXPECT_EQ(short_route->opaque_path, machine->opaque_path);
  EXPECT_EQ(short_route->query, machine->query);
  EXPECT_EQ(short_route->fragment, machine->fragment);
}

std::optional<Url> parse(const std::string& input, const Url* base, Route route) {
  return parse_with_domain_mapping(input, base, DomainMapping::ascii_shortcut, route);
}

class CommonShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(CommonShape, ShortRouteGivesWhatTheStateMachineGives) {
  const auto& test = GetParam();
  const auto url = parse(test.input, nullptr, Route::short_route_first);
  expect_same_record(url, parse(test.input, nullptr, Route::state_machine_only));
  ASSERT_EQ(url.has_value(), test.href.has_value());
  if (url) {
    EXPECT_EQ(url->href(), *test.href);
  }

  // A base of the same scheme changes nothing after "//", and makes the rest relative.
  const auto base = parse("https://base.example/p/q?r#s", nullptr, Route::state_machine_only);
  ASSERT_TRUE(base);
  expect_same_record(parse(test.input, &*base, Route::short_route_first),
                     parse(test.input, &*base, Route::state_machine_only));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommonShape,
    testing::Values(
        ShapeCase{"navigation_url",
                  "https://app.vornasaham.com/dashboard/orders/48213?tab=items&sort=-date",
                  "https://app.vornasaham.com/dashboard/orders/48213?tab=items&sort=-date"},
        ShapeCase{"upper_case_scheme_and_host", "HTTPS://App.VornaSaham.COM/Pesanan",
                  "https://app.vornasaham.com/Pesanan"},
        ShapeCase{"default_port_dropped", "http://a.example:0080/x", "http://a.example/x"},
        ShapeCase{"other_port_kept", "ws://a.example:443/", "ws://a.example:443/"},
        ShapeCase{"ftp_and_wss", "ftp://files.example:21/pub", "ftp://files.example/pub"},
        ShapeCase{"secure_web_socket", "wss://a.example:443/s", "wss://a.example/s"},
        ShapeCase{"empty_port", "https://a.example:/x", "https://a.example/x"},
        ShapeCase{"port_past_65535", "https://a.example:65536/", std::nullopt},
        ShapeCase{"port_with_a_letter", "https://a.example:8a/", std::nullopt},
        ShapeCase{"no_path", "https://a.example", "https://a.example/"},
        ShapeCase{"query_without_path", "https://a.example?q", "https://a.example/?q"},
        ShapeCase{"fragment_without_path", "https://a.example#f", "https://a.example/#f"},
        ShapeCase{"empty_query_and_fragment", "https://a.example/?#", "https://a.example/?#"},
        ShapeCase{"trailing_slash", "https://a.example/a/", "https://a.example/a/"},
        ShapeCase{"bytes_to_encode", "https://a.example/a b/\"c\"?q=1 2&'x'#f `g`",
                  "https://a.example/a%20b/%22c%22?q=1%202&%27x%27#f%20%60g%60"},
        ShapeCase{"non_ascii_path_and_query", "https://a.example/k\xC3\xA9?\xC3\xA9",
                  "https://a.example/k%C3%A9?%C3%A9"},
        ShapeCase{"dot_segments", "https://a.example/a/./b/../c/%2E%2e/d", "https://a.example/a/d"},
        ShapeCase{"dot_segment_at_the_end", "https://a.example/a/..", "https://a.example/"},
        ShapeCase{"backslashes", "https://a.example\\b\\c", "https://a.example/b/c"},
        ShapeCase{"backslash_in_query_kept", "https://a.example/b?c\\d",
                  "https://a.example/b?c\\d"},
        ShapeCase{"userinfo", "https://u:p@a.example/", "https://u:p@a.example/"},
        ShapeCase{"at_sign_in_path", "https://a.example/logo@2x.png",
                  "https://a.example/logo@2x.png"},
        ShapeCase{"extra_slashes", "https:////a.example/x", "https://a.example/x"},
        ShapeCase{"no_slashes", "https:a.example/x", "https://a.example/x"},
        ShapeCase{"ipv4_host", "http://0x7F.1/", "http://127.0.0.1/"},
        ShapeCase{"ipv6_host", "http://[::1]:80/", "http://[::1]/"},
        ShapeCase{"percent_encoded_host", "https://a%2Eexample/", "https://a.example/"},
        ShapeCase{"non_ascii_host",
                  "https://b\xC3\xBC"
                  "cher.example/",
                  "https://xn--bcher-kva.example/"},
        ShapeCase{"upper_case_ace_label", "https://XN--bcher-kva.example/",
                  "https://xn--bcher-kva.example/"},
        ShapeCase{"tab_and_newline_removed", " https://a.exa\tmple/x\n", "https://a.example/x"},
        ShapeCase{"empty_host", "https:///", std::nullopt},
        ShapeCase{"forbidden_host_code_point", "https://a<b/", std::nullopt},
        ShapeCase{"file_is_not_this_shape", "file://host/C:/x", "file://host/C:/x"},
        ShapeCase{"non_special_scheme", "whatsapp://send?phone=62", "whatsapp://send?phone=62"}),
    [](const testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

}  // namespace
