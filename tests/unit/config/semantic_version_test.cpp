#include "app/config/semantic_version.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vorna::config {
namespace {

struct ValidCase {
  std::string_view text;
  SemanticVersion expected;
};

void PrintTo(const ValidCase& c, std::ostream* os) {
  *os << c.text;
}

class SemanticVersionValid : public testing::TestWithParam<ValidCase> {};

TEST_P(SemanticVersionValid, ParsesIntoItsPartsAndPrintsBackUnchanged) {
  const ValidCase& c = GetParam();
  // An exactly sized copy lets the sanitizers see any read past the end.
  const std::string text(c.text);
  auto parsed = parse_semantic_version(text);
  ASSERT_TRUE(parsed) << c.text << ": " << parsed.message();
  EXPECT_EQ(parsed.value(), c.expected) << c.text;
  EXPECT_EQ(to_string(parsed.value()), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SemanticVersionValid,
    testing::Values(
        ValidCase{"0.1.0", {0, 1, 0, "", ""}}, ValidCase{"0.0.0", {0, 0, 0, "", ""}},
        ValidCase{"1.2.3", {1, 2, 3, "", ""}}, ValidCase{"10.20.30", {10, 20, 30, "", ""}},
        ValidCase{"1.1.2-prerelease+meta", {1, 1, 2, "prerelease", "meta"}},
        ValidCase{"1.1.2+meta-valid", {1, 1, 2, "", "meta-valid"}},
        ValidCase{"1.0.0-alpha.beta.1", {1, 0, 0, "alpha.beta.1", ""}},
        ValidCase{"1.0.0-alpha0.valid", {1, 0, 0, "alpha0.valid", ""}},
        ValidCase{"1.0.0-alpha.0valid", {1, 0, 0, "alpha.0valid", ""}},
        ValidCase{"1.0.0-0A.is.legal", {1, 0, 0, "0A.is.legal", ""}},
        ValidCase{"1.0.0-rc.1+build.1", {1, 0, 0, "rc.1", "build.1"}},
        ValidCase{"10.2.3-DEV-SNAPSHOT", {10, 2, 3, "DEV-SNAPSHOT", ""}},
        ValidCase{"1.2.3----RC-SNAPSHOT.12.9.1--.12+788",
                  {1, 2, 3, "---RC-SNAPSHOT.12.9.1--.12", "788"}},
        ValidCase{"1.0.0+0.build.1-rc.10000aaa-kk-0.1",
                  {1, 0, 0, "", "0.build.1-rc.10000aaa-kk-0.1"}},
        ValidCase{"1.0.0+001", {1, 0, 0, "", "001"}}, ValidCase{"1.0.0-0", {1, 0, 0, "0", ""}},
        ValidCase{"18446744073709551615.0.0", {18446744073709551615ull, 0, 0, "", ""}}));

class SemanticVersionInvalid : public testing::TestWithParam<std::string> {};

TEST_P(SemanticVersionInvalid, IsRefusedWithAMessageNamingTheText) {
  const std::string text = GetParam();
  auto parsed = parse_semantic_version(text);
  ASSERT_FALSE(parsed) << text;
  EXPECT_NE(parsed.message().find("invalid semantic version"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SemanticVersionInvalid,
    testing::Values("", "1", "1.2", "1.2.3.4", "1.2.3.DEV", "v1.2.3", " 1.2.3", "1.2.3 ", "1.2.3\n",
                    "01.1.1", "1.01.1", "1.1.01", "1.2.3-0123", "1.2.3-0123.0123", "1.1.2+.123",
                    "+invalid", "-invalid", "-invalid+invalid", "alpha", "1.0.0-alpha_beta",
                    "1.0.0-alpha..1", "1.0.0-alpha.", "1.2-SNAPSHOT", "-1.0.3-gamma+b7718",
                    "9.8.7+meta+meta", "9.8.7-whatever+meta+meta", "1.2.3-", "1.2.3+", "1.2.3-+",
                    "1..3", "1.2.", ".1.2", "1.2.-3", "1.+2.3", "18446744073709551616.0.0",
                    "99999999999999999999999.0.0", std::string("1.2.3\0", 6),
                    std::string("1.2.3-a\0b", 9), "1.2.3-\xc3\xa9", "\xff.\xfe.\xfd"));

}  // namespace
}  // namespace vorna::config
