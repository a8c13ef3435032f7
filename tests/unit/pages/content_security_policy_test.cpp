// Parsing, extending and writing the content-security policy of built-in HTML pages.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "app/pages/content_security_policy.h"
#include "app/pages/page_server.h"

namespace vorna::pages {
namespace {

// Written exactly as serialize_policy writes it, with "; " between directives and none at the end.
// The round trip below depends on that.
constexpr std::string_view kShippedPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:";

// Hands out 101, 102, 103, … so that each nonce can be told apart.
struct CountingRandom {
  // Tests also read this after a step: a value still at 101 means that nothing was drawn.
  std::uint64_t next = 101;
  std::uint64_t operator()() { return next++; }
};

// Holds only for text already in the serializer's form; the next test shows what happens to other
// spacing.
TEST(PolicyText, RoundTripsThroughParseAndSerialize) {
  EXPECT_EQ(serialize_policy(parse_policy(kShippedPolicy)), kShippedPolicy);
}

// Blanks and tabs around a directive are dropped, and so are empty directives. A name without
// sources is still written with its separating blank, so "a;;b c;" becomes "a ; b c". Splitting "a
// b" at each blank gives an empty source between the two, and joining restores both blanks.
TEST(PolicyText, ParsesDirectivesTheWayTheyAreWritten) {
  struct Case {
    std::string_view text;
    std::string_view serialized;
  } cases[] = {
      {"  default-src 'self' ;\t img-src data:  ", "default-src 'self'; img-src data:"},
      // A later directive of the same name replaces the earlier one, in its place.
      {"a x; b y; a z", "a z; b y"},
      {"a;;b c;", "a ; b c"},
      {"", ""},
      {" ; ;\t", ""},
      // Sources are split at single blanks only.
      {"a  b", "a  b"},
      {"a\tb c", "a\tb c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(serialize_policy(parse_policy(c.text)), c.serialized) << c.text;
  }
  // Looks at the parsed parts themselves, because the serialized text would be the same if the
  // sources had been left in one piece.
  Policy policy = parse_policy("script-src 'self' 'sha256-x'");
  ASSERT_EQ(policy.size(), 1u);
  EXPECT_EQ(policy[0].name, "script-src");
  EXPECT_EQ(policy[0].sources, (std::vector<std::string>{"'self'", "'sha256-x'"}));
}

// The step changes both the page and the policy in place. Placeholders are replaced wherever they
// stand, in plain text as well as in an attribute, and each nonce joins the directive in the order
// of its drawing.
TEST(NonceStep, GivesEveryPlaceholderItsOwnNonceFromLeftToRight) {
  std::string page = "<style nonce=\"__PAGE_STYLE_NONCE__\"></style><b>__PAGE_STYLE_NONCE__</b>";
  Policy policy = parse_policy(kShippedPolicy);
  CountingRandom random;
  apply_nonce_step(page, kStyleNoncePlaceholder, policy, "style-src", {}, random);
  EXPECT_EQ(page, "<style nonce=\"101\"></style><b>102</b>");
  EXPECT_EQ(serialize_policy(policy),
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-101' 'nonce-102'; "
            "script-src 'self'; img-src 'self' data:");
}

// The keyword 'self' is added only when absent: a doubled one stays doubled, and 'none' is kept in
// front of it. A missing directive is created at the end of the policy. An empty page draws no
// nonce, so the digests follow 'self' directly.
TEST(NonceStep, AddsSelfOnceThenNoncesThenDigests) {
  const std::vector<std::string> digests = {"'sha256-A'", "'sha256-B'"};
  struct Case {
    std::string_view policy;
    std::string_view page;
    std::string_view serialized;
  } cases[] = {
      {"script-src 'self'", "", "script-src 'self' 'sha256-A' 'sha256-B'"},
      {"script-src 'none'", "", "script-src 'none' 'self' 'sha256-A' 'sha256-B'"},
      {"script-src", "__PAGE_SCRIPT_NONCE__",
       "script-src 'self' 'nonce-101' 'sha256-A' 'sha256-B'"},
      {"default-src 'self'", "", "default-src 'self'; script-src 'self' 'sha256-A' 'sha256-B'"},
      {"script-src 'self' 'self'", "", "script-src 'self' 'self' 'sha256-A' 'sha256-B'"},
  };
  for (const Case& c : cases) {
    std::string page(c.page);
    Policy policy = parse_policy(c.policy);
    CountingRandom random;
    apply_nonce_step(page, kScriptNoncePlaceholder, policy, "script-src", digests, random);
    EXPECT_EQ(serialize_policy(policy), c.serialized) << c.policy;
  }
}

// With no digests and no placeholder of its own kind, the step adds neither 'self' nor a new
// directive. The page holds the script placeholder while the style step runs, so this also shows
// that one step leaves the other's mark alone.
TEST(NonceStep, LeavesTheDirectiveAloneWithoutNonceOrDigest) {
  for (std::string_view text : {"style-src 'unsafe-inline'", "default-src 'self'"}) {
    std::string page = "<p>__PAGE_SCRIPT_NONCE__</p>";
    Policy policy = parse_policy(text);
    CountingRandom random;
    apply_nonce_step(page, kStyleNoncePlaceholder, policy, "style-src", {}, random);
    EXPECT_EQ(serialize_policy(policy), text);
    EXPECT_EQ(page, "<p>__PAGE_SCRIPT_NONCE__</p>");
    EXPECT_EQ(random.next, 101u) << "no random number is drawn";
  }
}

// Starts from an empty policy, so the directive is created with 'self' first. The values are both
// ends of the 64-bit range and one digit between: 0 must give "0" and not an empty text, and the
// largest, 2^64 - 1, must not turn negative.
TEST(NonceStep, WritesTheNumberInDecimalWithoutLeadingZeros) {
  for (auto [value, text] : {std::pair<std::uint64_t, std::string_view>{0, "0"},
                             {7, "7"},
                             {std::numeric_limits<std::uint64_t>::max(), "18446744073709551615"}}) {
    std::string page = "__PAGE_STYLE_NONCE__";
    Policy policy;
    apply_nonce_step(page, kStyleNoncePlaceholder, policy, "style-src", {},
                     [v = value] { return v; });
    EXPECT_EQ(page, text);
    EXPECT_EQ(serialize_policy(policy), "style-src 'self' 'nonce-" + std::string(text) + "'");
  }
}

// The style placeholder stands first in the text yet gets 102, because the script step has already
// drawn 101. The directives keep their places in the policy, whichever step ran first. For scripts
// the order is nonce, global digest 'sha256-G', page digest 'sha256-P'.
TEST(HtmlPreparation, DoesScriptsBeforeStylesAndAppendsPageDigestsAfterGlobalOnes) {
  CountingRandom random;
  const std::vector<std::string> global = {"'sha256-G'"};
  const std::vector<std::string> own = {"'sha256-P'"};
  PreparedHtml prepared = prepare_html("__PAGE_STYLE_NONCE__ __PAGE_SCRIPT_NONCE__", kShippedPolicy,
                                       global, own, random);
  EXPECT_EQ(prepared.text, "102 101");
  EXPECT_EQ(prepared.policy,
            "default-src 'self'; style-src 'self' 'unsafe-inline' 'nonce-102'; "
            "script-src 'self' 'nonce-101' 'sha256-G' 'sha256-P'; img-src 'self' data:");
}

// The byte FF can never occur in UTF-8 and becomes U+FFFD, encoded as EF BF BD. Without
// placeholders or digests the policy comes back unchanged.
TEST(HtmlPreparation, ReplacesInvalidUtf8InThePage) {
  CountingRandom random;
  PreparedHtml prepared = prepare_html("<p>\xFF</p>", "default-src 'self'", {}, {}, random);
  EXPECT_EQ(prepared.text, "<p>\xEF\xBF\xBD</p>");
  EXPECT_EQ(prepared.policy, "default-src 'self'");
}

TEST(SystemRandom, DrawsDifferentNumbers) {
  // Two equal 64-bit draws happen once in 2^64 tries.
  EXPECT_NE(random_u64(), random_u64());
}

}  // namespace
}  // namespace vorna::pages
