// The ASCII shortcut of the host parser against ICU's full UTS #46 processing: on every
// ASCII host both must give the same host, or both fail.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "url/host.h"

namespace {

using vorna::url::detail::DomainMapping;
using vorna::url::detail::parse_host;

struct HostCase {
  const char* name;
  std::string input;
  std::optional<std::string> host;  // nothing: must fail
};

class AsciiHost : public testing::TestWithParam<HostCase> {};

TEST_P(AsciiHost, ShortcutAndIcuAgree) {
  const auto& test = GetParam();
  const auto shortcut = parse_host(test.input, false, DomainMapping::ascii_shortcut);
  const auto icu = parse_host(test.input, false, DomainMapping::uts46_only);
  EXPECT_EQ(shortcut, test.host);
  EXPECT_EQ(icu, test.host);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AsciiHost,
    testing::Values(
        HostCase{"lower_case_labels", "app.vornasaham.com", "app.vornasaham.com"},
        HostCase{"upper_case_only_lower_cases", "App.VornaSaham.COM", "app.vornasaham.com"},
        HostCase{"digits_and_hyphens", "toko-kopi-24.example.co.id", "toko-kopi-24.example.co.id"},
        HostCase{"hyphens_at_label_ends", "-lead.trail-.a--b", "-lead.trail-.a--b"},
        HostCase{"empty_labels_and_final_dot", "a..b.", "a..b."},
        HostCase{"label_longer_than_dns_allows", std::string(64, 'a') + ".example",
                 std::string(64, 'a') + ".example"},
        HostCase{"domain_longer_than_dns_allows", std::string(300, 'b'), std::string(300, 'b')},
        HostCase{"punctuation_outside_std3", "Under_Score.*.example", "under_score.*.example"},
        HostCase{"percent_encoded_letters", "a%41B.example", "aab.example"},
        HostCase{"numbers_become_ipv4", "0x7F.1", "127.0.0.1"},
        HostCase{"upper_case_hex_ipv4", "0X7F.0X1", "127.0.0.1"},
        HostCase{"invalid_ipv4", "1.2.3.999", std::nullopt},
        HostCase{"xn_label_in_any_case", "XN--Nxasmq6b.example", "xn--nxasmq6b.example"},
        HostCase{"xn_label_with_bad_punycode_kept_as_written", "xn--a.EXAMPLE", "xn--a.example"},
        HostCase{"forbidden_space", "a b.example", std::nullopt},
        HostCase{"forbidden_percent_after_decoding", "a%2525b", std::nullopt},
        HostCase{"forbidden_control",
                 std::string("a\x01"
                             "b"),
                 std::nullopt},
        HostCase{"forbidden_delete",
                 std::string("a\x7f"
                             "b"),
                 std::nullopt},
        HostCase{"empty", "", std::nullopt}),
    [](const testing::TestParamInfo<HostCase>& info) { return info.param.name; });

}  // namespace
