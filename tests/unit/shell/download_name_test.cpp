/*
 * Tests the pure string steps that turn a suggested name or an address into a file name.
 * safe_download_name cleans the text, numbered_download_name adds a number and keeps the result
 * within MAX_FILE_NAME_BYTES, and name_from_address takes the last path part of a URL and yields a
 * cleaned name. Whenever nothing usable is left, the name is "unduhan". No file is touched, so the
 * checks are on exact bytes.
 */
#include "shell/gtk/download_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/utf8.h"

namespace vorna::shell::gtk {
namespace {

// A copy in an exactly sized buffer, so that sanitizers see any read past the end.
struct ExactCopy {
  explicit ExactCopy(const std::string& text)
      : bytes(std::make_unique<char[]>(text.size() + 1)), size(text.size()) {
    std::memcpy(bytes.get(), text.data(), text.size());
  }
  // The length travels with the view, so a name with a zero byte inside, as in the controls case,
  // arrives whole.
  std::string_view view() const { return {bytes.get(), size}; }
  std::unique_ptr<char[]> bytes;
  std::size_t size;
};

// Also used for addresses further down, where the suggested text is a URL.
struct SafeCase {
  const char* what;
  std::string suggested;
  std::string safe;
};

// Each separator or control character becomes one underscore, even the two-byte U+0085. Only dots
// at the very start are dropped: "../../etc/passwd" loses its first two and keeps the pair after
// the replaced slash. The explicit length 9 keeps the zero byte in the controls case, and the
// split literals stop a hex escape from swallowing the letter after it.
TEST(SafeDownloadName, ReplacesSeparatorsAndControlsAndDropsLeadingDots) {
  const std::vector<SafeCase> cases = {
      {"plain", "laporan.pdf", "laporan.pdf"},
      {"slash", "../../etc/passwd", "_.._etc_passwd"},
      {"backslash", "a\\b.txt", "a_b.txt"},
      {"controls",
       std::string("a\x01"
                   "b\nc\x7f"
                   "d\0e",
                   9),
       "a_b_c_d_e"},
      {"C1 control",
       "a\xc2\x85"
       "b",
       "a_b"},
      {"hidden", ".bashrc", "bashrc"},
      {"many dots", "...rahasia.txt", "rahasia.txt"},
      {"dot only", ".", "unduhan"},
      {"dot dot", "..", "unduhan"},
      {"empty", "", "unduhan"},
      {"dot after a replaced slash stays", "/.profile", "_.profile"},
      {"unicode kept", "Laporan Saham — Mei 2024.pdf", "Laporan Saham — Mei 2024.pdf"},
      {"ill-formed UTF-8",
       "a\xff"
       "b.pdf",
       "a\xef\xbf\xbd"
       "b.pdf"},
      {"spaces kept", " laporan .pdf", " laporan .pdf"},
  };
  for (const auto& c : cases) {
    ExactCopy copy(c.suggested);
    EXPECT_EQ(safe_download_name(copy.view()), c.safe) << c.what;
  }
}

TEST(SafeDownloadName, DropsFormatCharactersSoNoNameShowsAnotherType) {
  const std::vector<SafeCase> cases = {
      {"right-to-left override", "x\u202Efdp.jar", "xfdp.jar"},
      {"every bidirectional embedding and override", "a\u202A\u202B\u202C\u202D\u202Eb", "ab"},
      {"bidirectional isolates", "a\u2066\u2067\u2068\u2069b.txt", "ab.txt"},
      {"direction marks", "a\u200E\u200Fb", "ab"},
      {"Arabic letter mark", "a\u061Cb", "ab"},
      {"soft hyphen", "lapo\u00ADran.pdf", "laporan.pdf"},
      {"byte order mark", "\uFEFFlaporan.pdf", "laporan.pdf"},
      {"interlinear annotations", "a\uFFF9b\uFFFAc\uFFFBd", "abcd"},
      {"tag characters", "a\U000E0001\U000E0041\U000E007Fb", "ab"},
      {"hidden once the format character goes", "\u202E.bashrc", "bashrc"},
      {"nothing but format characters", "\u202E\u2066", "unduhan"},
      {"zero-width non-joiner stays", "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt",
       "\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645.txt"},
      {"zero-width joiner stays", "\U0001F468\u200D\U0001F4BB.png",
       "\U0001F468\u200D\U0001F4BB.png"},
      {"Devanagari with joiner stays", "\u0915\u094D\u200D\u0937.pdf",
       "\u0915\u094D\u200D\u0937.pdf"},
  };
  for (const auto& c : cases) {
    ExactCopy copy(c.suggested);
    EXPECT_EQ(safe_download_name(copy.view()), c.safe) << c.what;
  }
}

struct NumberCase {
  const char* what;
  std::string name;
  unsigned n;
  std::string numbered;
};

// Number 0 leaves the name alone. Otherwise the number goes before the last dot, or before a
// compound such as .tar.gz in any case of letters. A bare ".tar.gz" would have nothing in front of
// the compound, so it splits at its last dot and gives ".tar (1).gz".
TEST(NumberedDownloadName, PutsTheNumberBeforeTheExtension) {
  const std::vector<NumberCase> cases = {
      {"unnumbered", "laporan.pdf", 0, "laporan.pdf"},
      {"first", "laporan.pdf", 1, "laporan (1).pdf"},
      {"second", "laporan.pdf", 2, "laporan (2).pdf"},
      {"large", "laporan.pdf", 1234, "laporan (1234).pdf"},
      {"no extension", "unduhan", 1, "unduhan (1)"},
      {"tar.gz as one", "data.tar.gz", 1, "data (1).tar.gz"},
      {"tar.bz2 as one", "data.tar.bz2", 3, "data (3).tar.bz2"},
      {"tar.xz as one", "data.tar.xz", 2, "data (2).tar.xz"},
      {"compound in capitals", "DATA.TAR.GZ", 1, "DATA (1).TAR.GZ"},
      {"other double extension", "laporan.final.pdf", 1, "laporan.final (1).pdf"},
      {"only .tar.gz", ".tar.gz", 1, ".tar (1).gz"},
      {"trailing dot", "laporan.", 1, "laporan (1)."},
  };
  for (const auto& c : cases) {
    ExactCopy copy(c.name);
    EXPECT_EQ(numbered_download_name(copy.view(), c.n, 0), c.numbered) << c.what;
  }
}

// The reserved count is the number of bytes the result must leave free below the limit, for text
// the caller adds later.
struct LengthCase {
  const char* what;
  std::string name;
  unsigned n;
  std::size_t reserved;
  std::string tail;  // what the result must end with
};

// The base is shortened while the number and extension stay whole. An extension too long to keep
// is treated as part of the base, so "a." followed by 300 letters is cut and ends in "a (2)".
TEST(NumberedDownloadName, StaysWithinTheLimitOnACharacterBoundaryKeepingTheExtension) {
  const std::string a300(300, 'a');
  std::string wide;  // 3-byte characters, so a cut at any byte count can fall inside one
  while (wide.size() < 400) wide += "\xe6\xa0\xaa";
  const std::vector<LengthCase> cases = {
      {"long ASCII", a300 + ".pdf", 0, 0, "a.pdf"},
      {"long ASCII numbered", a300 + ".pdf", 12, 0, "a (12).pdf"},
      {"long with room kept", a300 + ".pdf", 1, 16, "a (1).pdf"},
      {"long tar.gz", a300 + ".tar.gz", 7, 5, "a (7).tar.gz"},
      {"wide characters", wide + ".pdf", 0, 0, ".pdf"},
      {"wide characters numbered", wide + ".pdf", 3, 5, " (3).pdf"},
      {"wide characters odd room", wide + ".pdf", 1, 1, " (1).pdf"},
      {"absurd extension is cut", "a." + a300, 2, 5, "a (2)"},
      {"no extension", wide, 9, 16, " (9)"},
  };
  for (const auto& c : cases) {
    // Three neighbouring amounts of room move the cut through every offset of a 3-byte character,
    // so some cuts are bound to fall inside one.
    for (std::size_t extra : {std::size_t{0}, std::size_t{1}, std::size_t{2}}) {
      const std::size_t reserved = c.reserved + extra;
      ExactCopy copy(c.name);
      const std::string got = numbered_download_name(copy.view(), c.n, reserved);
      EXPECT_LE(got.size() + reserved, MAX_FILE_NAME_BYTES) << c.what;
      // Backing out of a split 3-byte character wastes at most two bytes, so a larger gap than
      // this bound means that too much text was removed.
      EXPECT_GE(got.size() + reserved, MAX_FILE_NAME_BYTES - 3) << c.what << ": cut too much";
      EXPECT_TRUE(is_valid_utf8(got)) << c.what;
      // Must stop the test here: with a shorter result the unsigned subtraction in the next check
      // would wrap and substr would throw.
      ASSERT_GE(got.size(), c.tail.size()) << c.what;
      EXPECT_EQ(got.substr(got.size() - c.tail.size()), c.tail) << c.what << ": " << got;
    }
  }
}

// The path is split before it is unescaped, so %2F does not start a new part: "a%2F..%2Fb" becomes
// "a/../b" and then "a_.._b". The escaped U+202E in the second case is dropped by the same
// cleaning. A path that ends in a slash has an empty last part.
TEST(NameFromAddress, TakesTheLastPartOfThePathElseUnduhan) {
  const std::vector<SafeCase> cases = {
      {"plain", "https://layanan.test/ekspor/laporan.pdf?sesi=1#atas", "laporan.pdf"},
      {"escaped", "https://layanan.test/files/laporan%20mei%E2%80%AE.pdf", "laporan mei.pdf"},
      {"escaped slash stays in the name", "https://layanan.test/a%2F..%2Fb", "a_.._b"},
      {"no path", "https://layanan.test", "unduhan"},
      {"folder", "https://layanan.test/ekspor/", "unduhan"},
      {"empty", "", "unduhan"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_from_address(c.suggested), c.safe) << c.what;
}

}  // namespace
}  // namespace vorna::shell::gtk
