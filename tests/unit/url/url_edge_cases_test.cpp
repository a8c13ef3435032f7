// Cases of our own beyond the conformance data: what the program's navigation relies on,
// ill-formed bytes, and inputs built to make a careless parser slow or crash.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "url/url.h"

namespace {

using vorna::url::Url;

std::optional<Url> parse_exact(const std::string& input, const std::optional<std::string>& base) {
  // Exactly sized copies, so AddressSanitizer sees any read past the end.
  const std::unique_ptr<char[]> input_copy(new char[input.size()]);
  if (!input.empty()) std::memcpy(input_copy.get(), input.data(), input.size());
  const std::string_view input_view(input_copy.get(), input.size());
  if (!base) return vorna::url::parse(input_view);
  const std::unique_ptr<char[]> base_copy(new char[base->size()]);
  if (!base->empty()) std::memcpy(base_copy.get(), base->data(), base->size());
  return vorna::url::parse(input_view, std::string_view(base_copy.get(), base->size()));
}

struct HrefCase {
  const char* name;
  std::string input;
  std::optional<std::string> base;
  std::optional<std::string> href;  // nothing: must fail
};

class UrlHref : public testing::TestWithParam<HrefCase> {};

TEST_P(UrlHref, SerialisesAsExpected) {
  const auto& test = GetParam();
  const auto url = parse_exact(test.input, test.base);
  if (!test.href) {
    EXPECT_FALSE(url) << "parsed as " << url->href();
    return;
  }
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), *test.href);
  // The Standard's round trip: the serialisation parses back to itself.
  const auto again = vorna::url::parse(url->href());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->href(), *test.href);
}

const std::string kService = "https://app.vornasaham.com/";

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlHref,
    testing::Values(
        HrefCase{"app_url_with_query_and_fragment", "https://app.vornasaham.com/select?x=1#y",
                 std::nullopt, "https://app.vornasaham.com/select?x=1#y"},
        HrefCase{"upper_case_host_and_default_port", "HTTPS://App.VornaSaham.COM:443/a",
                 std::nullopt, "https://app.vornasaham.com/a"},
        HrefCase{"last_at_sign_ends_userinfo", "https://app.vornasaham.com@evil.example/",
                 std::nullopt, "https://app.vornasaham.com@evil.example/"},
        HrefCase{"backslash_is_a_slash_in_special_urls",
                 "https://evil.example\\@app.vornasaham.com/", std::nullopt,
                 "https://evil.example/@app.vornasaham.com/"},
        HrefCase{"full_width_letters_map_to_ascii", "https://\xEF\xBC\xA1pp.example/", std::nullopt,
                 "https://app.example/"},
        HrefCase{"percent_encoded_host_is_decoded", "https://%61pp.example/", std::nullopt,
                 "https://app.example/"},
        HrefCase{"trailing_dot_is_kept", "https://app.example./", std::nullopt,
                 "https://app.example./"},
        HrefCase{"ipv4_hex_octal_and_short_forms", "http://0x7f.0.01/", std::nullopt,
                 "http://127.0.0.1/"},
        HrefCase{"ipv4_single_number", "http://2130706433/", std::nullopt, "http://127.0.0.1/"},
        HrefCase{"ipv4_out_of_range_fails", "http://256.256.256.256.256/", std::nullopt,
                 std::nullopt},
        HrefCase{"ipv6_compressed_and_embedded_ipv4", "http://[0:0:0:0:0:ffff:7f00:1]/",
                 std::nullopt, "http://[::ffff:7f00:1]/"},
        HrefCase{"ipv6_with_dotted_tail", "http://[::127.0.0.1]/", std::nullopt,
                 "http://[::7f00:1]/"},
        HrefCase{"mailto_keeps_an_opaque_path", "mailto:cs@vornasaham.com?subject=Halo Tim",
                 std::nullopt, "mailto:cs@vornasaham.com?subject=Halo%20Tim"},
        HrefCase{"whatsapp_has_an_opaque_host", "whatsapp://send?phone=6281234567890", std::nullopt,
                 "whatsapp://send?phone=6281234567890"},
        HrefCase{"relative_dot_segments_stop_at_root", "../../../../x", kService + "a/b/c",
                 "https://app.vornasaham.com/x"},
        HrefCase{"file_drive_letter_survives_dot_dot", "file:///C:/../../x", std::nullopt,
                 "file:///C:/x"},
        HrefCase{"port_with_many_leading_zeros", "http://a:" + std::string(10000, '0') + "8080/",
                 std::nullopt, "http://a:8080/"},
        HrefCase{"port_past_65535_fails", "http://a:65536/", std::nullopt, std::nullopt},
        HrefCase{"ill_formed_utf8_becomes_replacement_character", "https://a/\xC3\x28\xFF",
                 std::nullopt, "https://a/%EF%BF%BD(%EF%BF%BD"},
        HrefCase{"ill_formed_utf8_in_host_fails", "https://a\xFF.example/", std::nullopt,
                 std::nullopt},
        HrefCase{"nul_in_host_fails", std::string("https://a\0b/", 11), std::nullopt, std::nullopt},
        HrefCase{"nul_in_path_is_encoded", std::string("https://a/\0b", 12), std::nullopt,
                 "https://a/%00b"},
        HrefCase{"tab_inside_a_utf8_sequence", "https://a/\xC3\t\xA9", std::nullopt,
                 "https://a/%EF%BF%BD%EF%BF%BD"},
        HrefCase{"empty_input_without_base_fails", "", std::nullopt, std::nullopt},
        HrefCase{"only_c0_and_spaces_with_base_is_the_base", " \x01\t ", kService + "p?q#f",
                 "https://app.vornasaham.com/p?q"}),
    [](const testing::TestParamInfo<HrefCase>& info) { return std::string(info.param.name); });

TEST(UrlComponents, ApiGettersFollowTheStandard) {
  const auto url = vorna::url::parse("https://user:pa%20ss@App.example:8443/a/./b/../c?q=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->protocol(), "https:");
  EXPECT_EQ(url->username, "user");
  EXPECT_EQ(url->password, "pa%20ss");
  EXPECT_EQ(url->host_component(), "app.example:8443");
  EXPECT_EQ(url->hostname(), "app.example");
  EXPECT_EQ(url->port_component(), "8443");
  EXPECT_EQ(url->pathname(), "/a/c");
  EXPECT_EQ(url->search(), "?q=1");
  EXPECT_EQ(url->hash(), "#frag");
  EXPECT_EQ(url->origin(), "https://app.example:8443");
  EXPECT_EQ(url->href(true), "https://user:pa%20ss@app.example:8443/a/c?q=1");
}

TEST(UrlComponents, OpaqueOriginsSerialiseAsNull) {
  for (const char* input : {"about:blank", "data:text/plain,hi", "tel:+62812", "file:///etc/hosts",
                            "vorna://localhost/index.html"}) {
    const auto url = vorna::url::parse(input);
    ASSERT_TRUE(url) << input;
    EXPECT_EQ(url->origin(), "null") << input;
  }
}

// Inputs built to be slow: each must finish (quickly; bench/url measures how quickly).
TEST(UrlPathological, MegabyteOfSlashes) {
  const auto url = parse_exact("http://a" + std::string(1 << 20, '/'), std::nullopt);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->path.size(), 1u << 20);
}

TEST(UrlPathological, HostOfHundredThousandLabels) {
  std::string host;
  for (int i = 0; i < 100000; ++i) host += "a.";
  host += "example";
  const auto ascii = parse_exact("http://" + host + "/", std::nullopt);
  ASSERT_TRUE(ascii);
  EXPECT_EQ(ascii->hostname(), host);

  // The same through ICU: an upper-case non-ASCII letter in every label.
  std::string idn;
  for (int i = 0; i < 100000; ++i) idn += "\xC3\x89.";  // "É."
  const auto mapped = parse_exact("http://" + idn + "example/", std::nullopt);
  ASSERT_TRUE(mapped);
  EXPECT_EQ(mapped->hostname().substr(0, 16), "xn--9ca.xn--9ca.");
}

TEST(UrlPathological, DeepDotDotSegments) {
  std::string path;
  for (int i = 0; i < 200000; ++i) path += "a/";
  for (int i = 0; i < 300000; ++i) path += "../";
  const auto url = parse_exact("http://a/" + path + "x", std::nullopt);
  ASSERT_TRUE(url);
  EXPECT_EQ(url->href(), "http://a/x");
  const auto relative = parse_exact(path + "%2e%2E/x", std::string("http://a/b/c"));
  ASSERT_TRUE(relative);
  EXPECT_EQ(relative->href(), "http://a/x");
}

TEST(UrlPathological, ManyAtSignsAndLongTokens) {
  const auto at_signs = parse_exact("http://" + std::string(1 << 20, '@') + "a/", std::nullopt);
  ASSERT_TRUE(at_signs);
  EXPECT_EQ(at_signs->host, "a");
  EXPECT_EQ(at_signs->username.size(), 3u * ((1u << 20) - 1));

  // A megabyte that looks like a scheme until its end is read again as a relative URL.
  const auto scheme_like = parse_exact(std::string(1 << 20, 'a'), std::string("http://h/"));
  ASSERT_TRUE(scheme_like);
  EXPECT_EQ(scheme_like->pathname().size(), (1u << 20) + 1);

  EXPECT_FALSE(parse_exact("http://0x" + std::string(1 << 20, 'f') + "/", std::nullopt));
  EXPECT_FALSE(parse_exact("http://[" + std::string(1 << 20, ':') + "]/", std::nullopt));
  const auto tabs = parse_exact("http://a/" + std::string(1 << 20, '\t') + "b", std::nullopt);
  ASSERT_TRUE(tabs);
  EXPECT_EQ(tabs->href(), "http://a/b");
}

}  // namespace
