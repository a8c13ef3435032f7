/*
 * Checks how host text becomes addresses. A table feeds each string to both the IPv4 and the IPv6
 * literal parser and compares the full result, so a string accepted by the wrong parser fails as
 * well. The remaining tests call the address list builder, which takes a literal as its single
 * address, looks other names up, and gives no list for a NUL in the host or a failed lookup. The
 * lookup tests use the machine's own resolver.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "app/probe/address_list.h"

namespace vorna::probe {
namespace {

using Bytes = std::array<std::uint8_t, 16>;

// At most one of the two is set in a row. When both are empty, both parsers must reject the text.
struct LiteralCase {
  std::string text;
  std::optional<Bytes> v4;  // expected IPv4 literal
  std::optional<Bytes> v6;  // expected IPv6 literal
};

// The other 12 bytes are zero, so comparing whole arrays also requires the parser to leave them
// zero.
Bytes v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
  return Bytes{a, b, c, d};
}

// Writes each group high byte first, so 0x2001 becomes 0x20, 0x01. At most 8 groups fit in the 16
// bytes; groups not given stay zero, which is how an empty list stands for "::".
Bytes v6(std::initializer_list<std::uint16_t> groups) {
  Bytes bytes{};
  std::size_t i = 0;
  for (std::uint16_t g : groups) {
    bytes[i++] = static_cast<std::uint8_t>(g >> 8);
    bytes[i++] = static_cast<std::uint8_t>(g & 0xff);
  }
  return bytes;
}

void PrintTo(const LiteralCase& c, std::ostream* os) {
  *os << '"' << c.text << '"';
}

class AddressLiteral : public testing::TestWithParam<LiteralCase> {};

TEST_P(AddressLiteral, IsRecognisedOnlyInItsStrictTextForm) {
  const LiteralCase& c = GetParam();
  const std::string text = c.text;  // exactly sized
  const auto four = parse_ipv4_literal(text, 443);
  // Stopping here on a difference guarantees that the expected value exists when it is
  // dereferenced below.
  ASSERT_EQ(four.has_value(), c.v4.has_value()) << text;
  if (four) {
    EXPECT_EQ(four->family, Endpoint::Family::V4);
    EXPECT_EQ(four->address, *c.v4);
    EXPECT_EQ(four->port, 443);
  }
  const auto six = parse_ipv6_literal(text, 443);
  ASSERT_EQ(six.has_value(), c.v6.has_value()) << text;
  if (six) {
    EXPECT_EQ(six->family, Endpoint::Family::V6);
    EXPECT_EQ(six->address, *c.v6);
    EXPECT_EQ(six->flow_info, 0u);
    EXPECT_EQ(six->scope_id, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AddressLiteral,
    testing::Values(
        LiteralCase{"127.0.0.1", v4(127, 0, 0, 1), std::nullopt},
        LiteralCase{"0.0.0.0", v4(0, 0, 0, 0), std::nullopt},
        LiteralCase{"255.255.255.255", v4(255, 255, 255, 255), std::nullopt},
        LiteralCase{"256.0.0.1", std::nullopt, std::nullopt},
        LiteralCase{"1.2.3", std::nullopt, std::nullopt},
        LiteralCase{"1.2.3.4.5", std::nullopt, std::nullopt},
        LiteralCase{"01.2.3.4", std::nullopt, std::nullopt},
        LiteralCase{"1.2.3.0004", std::nullopt, std::nullopt},
        LiteralCase{"0x7f.0.0.1", std::nullopt, std::nullopt},
        LiteralCase{"2130706433", std::nullopt, std::nullopt},
        LiteralCase{"1.2.3.4 ", std::nullopt, std::nullopt},
        LiteralCase{"1..2.3", std::nullopt, std::nullopt},
        LiteralCase{"", std::nullopt, std::nullopt},
        LiteralCase{"::1", std::nullopt, v6({0, 0, 0, 0, 0, 0, 0, 1})},
        LiteralCase{"::", std::nullopt, v6({})},
        LiteralCase{"1::", std::nullopt, v6({1, 0, 0, 0, 0, 0, 0, 0})},
        LiteralCase{"2001:db8::8:800:200c:417a", std::nullopt,
                    v6({0x2001, 0xdb8, 0, 0, 0x8, 0x800, 0x200c, 0x417a})},
        LiteralCase{"1:2:3:4:5:6:7:8", std::nullopt, v6({1, 2, 3, 4, 5, 6, 7, 8})},
        LiteralCase{"FFFF::abcd", std::nullopt, v6({0xffff, 0, 0, 0, 0, 0, 0, 0xabcd})},
        LiteralCase{"::ffff:192.0.2.1", std::nullopt, v6({0, 0, 0, 0, 0, 0xffff, 0xc000, 0x0201})},
        LiteralCase{"1:2:3:4:5:6:1.2.3.4", std::nullopt, v6({1, 2, 3, 4, 5, 6, 0x102, 0x304})},
        LiteralCase{"1:2:3:4:5:6:7:1.2.3.4", std::nullopt, std::nullopt},
        LiteralCase{"1:2:3:4:5:6:7", std::nullopt, std::nullopt},
        LiteralCase{"1:2:3:4:5:6:7:8:9", std::nullopt, std::nullopt},
        LiteralCase{"1::2:3:4:5:6:7:8", std::nullopt, std::nullopt},
        LiteralCase{"1::2::3", std::nullopt, std::nullopt},
        LiteralCase{":::", std::nullopt, std::nullopt},
        LiteralCase{":1::", std::nullopt, std::nullopt},
        LiteralCase{"1:", std::nullopt, std::nullopt},
        LiteralCase{"12345::", std::nullopt, std::nullopt},
        LiteralCase{"g::", std::nullopt, std::nullopt},
        LiteralCase{"[::1]", std::nullopt, std::nullopt},
        LiteralCase{"fe80::1%1", std::nullopt, std::nullopt},
        LiteralCase{"::1.2.3.4:5", std::nullopt, std::nullopt},
        LiteralCase{"::01.2.3.4", std::nullopt, std::nullopt}));

TEST(AddressList, TakesALiteralAsItsOnlyAddress) {
  const auto list = build_address_list("10.0.0.7", 8443);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ(list->front().address, v4(10, 0, 0, 7));
  EXPECT_EQ(list->front().port, 8443);

  const auto six = build_address_list("fe80::1", 443);
  ASSERT_TRUE(six);
  ASSERT_EQ(six->size(), 1u);
  EXPECT_EQ(six->front().family, Endpoint::Family::V6);
}

TEST(AddressList, IsMissingForAHostWithANulOrOneTheResolverRejects) {
  // The lengths 23 and 10 carry the NUL into the string. Cut at the NUL, both hosts would be
  // usable, so a missing list shows that the whole text was judged.
  EXPECT_FALSE(build_address_list(std::string("localhost\0.evil.example", 23), 443));
  EXPECT_FALSE(build_address_list(std::string("127.0.0.1\0", 10), 443));
  // The .invalid domain is reserved and does not resolve.
  EXPECT_FALSE(build_address_list("nonexistent.invalid", 443));
}

// How many addresses localhost has, and of which family, depends on the machine, so only a
// non-empty list and the port are checked.
TEST(AddressList, KeepsTheResolversAnswersWithThePort) {
  const auto list = build_address_list("localhost", 4321);
  ASSERT_TRUE(list);
  ASSERT_FALSE(list->empty());
  for (const Endpoint& endpoint : *list) EXPECT_EQ(endpoint.port, 4321);
}

}  // namespace
}  // namespace vorna::probe
