// The build step that turns the front-end directory into the built-in page table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

#include "app/pages/packer/frontend_files.h"
#include "app/pages/packer/html_scripts.h"
#include "app/pages/packer/page_packing.h"
#include "app/pages/packer/script_digest.h"

namespace vorna::pages::packer {
namespace {

namespace fs = std::filesystem;

TEST(ScriptDigest, IsTheCspHashSourceOfTheBytes) {
  // SHA-256 test vectors, Base64-encoded.
  EXPECT_EQ(script_digest_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
  EXPECT_EQ(script_digest_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
  // The explicit length matters: built from the literal alone, the view would stop at the NUL and
  // hash the empty string instead of one zero byte.
  EXPECT_EQ(script_digest_source(std::string_view("\0", 1)).size(), 53u);
  // Digests cover the exact bytes, so even a trailing space gives a different one.
  EXPECT_NE(script_digest_source("go();"), script_digest_source("go(); "));
}

// Script tags inside a title, a comment or a textarea are plain text and give nothing. An
// attribute called data-src does not count as src, "</scrip" does not close the element, and
// "</script >" does. The last script is never closed and still yields an entry, the empty string.
TEST(InlineScripts, AreTheScriptElementsWithoutSrc) {
  std::string_view html =
      "<!DOCTYPE html><title>a <script>not()</script></title>"
      "<!-- <script>commented()</script> -->"
      "<script src=\"offline.js\"></script>"
      "<SCRIPT type=module>first()</SCRIPT>"
      "<script data-src='x' >second(\"</scrip\")</script >"
      "<textarea><script>text()</script></textarea>"
      "<style>p{}</style><script>";
  EXPECT_EQ(inline_scripts(html), (std::vector<std::string>{"first()", "second(\"</scrip\")", ""}));
  // Neither an unclosed element with src nor a lone "<" at the end of the input may produce an
  // entry.
  EXPECT_TRUE(inline_scripts("<script src=x>").empty());
  EXPECT_TRUE(inline_scripts("<p>no script</p><").empty());
}

TEST(StyleNoncePlaceholder, IsAddedWhereMissingAndKeptWherePresent) {
  EXPECT_EQ(with_style_nonce_placeholders("<style>p{}</style>"),
            "<style nonce=\"__PAGE_STYLE_NONCE__\">p{}</style>");
  // The attribute goes directly after the tag name, ahead of existing attributes, and the tag
  // keeps its letter case. A style tag that already has a nonce is left alone, whatever its value.
  EXPECT_EQ(with_style_nonce_placeholders("<STYLE media=print><style nonce=\"x\">"),
            "<STYLE nonce=\"__PAGE_STYLE_NONCE__\" media=print><style nonce=\"x\">");
  std::string_view kept = "<style nonce=\"__PAGE_STYLE_NONCE__\">p{}</style><p>style</p>";
  // Input that already has the placeholder comes back byte for byte, and the word "style" in
  // running text is not taken for a tag.
  EXPECT_EQ(with_style_nonce_placeholders(kept), kept);
}

// The same table runs against the configure step's check (service_host_rule_test.cmake).
TEST(ServiceHost, FollowsTheConfigureStepsRule) {
  std::ifstream table(VORNA_SERVICE_HOST_CASES);
  // Without this check a missing table would read as zero lines and the test would pass without
  // trying a host.
  ASSERT_TRUE(table) << VORNA_SERVICE_HOST_CASES;
  std::string line;
  while (std::getline(table, line)) {
    if (line.empty() || line.front() == '#') continue;
    // The verdict runs to the first space. "accept h.example" gives "accept" and "h.example"; a
    // line with only "refuse" has no space, so the whole line is the verdict and the host tested
    // is the empty string.
    const std::string verdict = line.substr(0, line.find(' '));
    const std::string host = verdict.size() < line.size() ? line.substr(verdict.size() + 1) : "";
    // Stops on a mistyped verdict, which would otherwise count as "refuse" in the comparison
    // below.
    ASSERT_TRUE(verdict == "accept" || verdict == "refuse") << line;
    EXPECT_EQ(check_service_host(host).ok(), verdict == "accept") << "'" << host << "'";
  }
}

// The order matters: a digest taken before the host is written in would not match the script that
// is served.
TEST(Packing, WritesTheHostThenHashesTheFinalBytes) {
  std::vector<FrontendFile> files = {
      {"/app.js", "fetch(\"https://@VORNA_SERVICE_HOST@/\")"},
      {"/index.html", "<style></style><p>@VORNA_SERVICE_HOST@</p><script>x()</script>"},
      {"/lib/util.js", "u()"},
      {"/logo.svg", "<svg/>"},
  };
  PackedPages packed = pack_pages(files, "h.example");
  ASSERT_EQ(packed.assets.size(), 4u);
  EXPECT_EQ(packed.assets[0].second, "fetch(\"https://h.example/\")");
  EXPECT_EQ(packed.assets[1].second,
            "<style nonce=\"__PAGE_STYLE_NONCE__\"></style><p>h.example</p><script>x()</script>");
  EXPECT_EQ(packed.assets[3].second, "<svg/>");
  // Script files are listed in input order, including those in subdirectories. Neither the SVG nor
  // the HTML page adds an entry here.
  EXPECT_EQ(packed.global_script_hashes,
            (std::vector<std::string>{script_digest_source("fetch(\"https://h.example/\")"),
                                      script_digest_source("u()")}));
  // Only the HTML page gets an entry of its own, keyed by its path in the table.
  ASSERT_EQ(packed.inline_script_hashes.size(), 1u);
  EXPECT_EQ(packed.inline_script_hashes[0].first, "/index.html");
  EXPECT_EQ(packed.inline_script_hashes[0].second,
            std::vector<std::string>{script_digest_source("x()")});
}

// Runs the built packer as a separate process on a fresh temporary directory for each test, then
// inspects its exit status and the source file it writes.
class PackerProgram : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/vorna-packer-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "src" / "sub");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The stream is a temporary that closes at the end of the statement, so the bytes are on disk
  // before run() starts the packer.
  void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Returns the raw status from system(), so callers only compare it with 0. Single quotes let the
  // shell pass backslashes and double quotes through untouched; a host with a single quote in it
  // would break the command line.
  int run(std::string_view host) {
    std::string command = std::string(VORNA_PAGE_PACKER) + " --src '" + (dir_ / "src").string() +
                          "' --host '" + std::string(host) + "' --out '" +
                          (dir_ / "table.cpp").string() + "' 2>/dev/null";
    return std::system(command.c_str());
  }
  std::string digest_in_output() {
    std::smatch match;
    // The match holds iterators into this string, so it needs a named variable that outlives the
    // search.
    std::string source = read(dir_ / "table.cpp");
    EXPECT_TRUE(std::regex_search(source, match, std::regex("'sha256-[A-Za-z0-9+/]{43}='")));
    return match.size() > 0 ? match[0].str() : "";
  }

  fs::path dir_;
};

// The two scripts have the same length and differ in one byte, ';' against ':', so only a digest
// of the contents can tell them apart.
TEST_F(PackerProgram, OneChangedByteChangesTheDigest) {
  write(dir_ / "src" / "index.html", "<!DOCTYPE html><p>@VORNA_SERVICE_HOST@</p>");
  write(dir_ / "src" / "sub" / "offline.js", "go();");
  ASSERT_EQ(run("h.example"), 0);
  std::string source = read(dir_ / "table.cpp");
  EXPECT_NE(source.find("vorna::pages"), std::string::npos);
  // The key keeps the subdirectory below --src and starts with a slash.
  EXPECT_NE(source.find("\"/sub/offline.js\""), std::string::npos);
  EXPECT_NE(source.find("h.example"), std::string::npos);
  std::string before = digest_in_output();
  EXPECT_EQ(before, script_digest_source("go();"));

  write(dir_ / "src" / "sub" / "offline.js", "go():");
  ASSERT_EQ(run("h.example"), 0);
  EXPECT_EQ(digest_in_output(), script_digest_source("go():"));
}

// The directory holds a valid script, so the host is the only reason to fail. The first argument
// reaches the packer as x\"y; the others are empty, carry a port or contain capital letters.
TEST_F(PackerProgram, RefusesAHostThatWouldBreakThePages) {
  write(dir_ / "src" / "offline.js", "go();");
  EXPECT_NE(run("x\\\"y"), 0);
  EXPECT_NE(run(""), 0);
  EXPECT_NE(run("vorna-test.local:8443"), 0);
  EXPECT_NE(run("App.Example"), 0);
}

// Uses a host that packs successfully in another test, so the failure comes from the directory.
TEST_F(PackerProgram, RefusesAMissingFrontEndDirectory) {
  fs::remove_all(dir_ / "src");
  EXPECT_NE(run("h.example"), 0);
}

}  // namespace
}  // namespace vorna::pages::packer
