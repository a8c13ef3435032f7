// The table the packer built from the front-end directory.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/pages/builtin_page_table.h"

namespace vorna::pages {
namespace {

// Binary mode keeps line endings as they are on disk, because the caller compares byte for byte. A
// file that cannot be opened reads as an empty string.
std::string source_file(const std::string& name) {
  std::ifstream in(std::string(VORNA_FRONTEND_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The search resumes at the start of the inserted text, not after it, so the loop ends only
// because the host does not itself contain the token.
std::string with_host(std::string text) {
  const std::string token = "@VORNA_SERVICE_HOST@";
  for (std::size_t at = text.find(token); at != std::string::npos; at = text.find(token, at)) {
    text.replace(at, token.size(), VORNA_SERVICE_HOST);
  }
  return text;
}

// The 32 digest bytes become 44 Base64 characters plus a terminating NUL, which fits the 64-byte
// buffer; the returned length leaves out the NUL.
std::string sha256_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64];
  int length = EVP_EncodeBlock(base64, digest, sizeof digest);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

TEST(PackedPages, HoldExactlyTheTwoPages) {
  BuiltinPageTable table = packed_builtin_pages();
  ASSERT_EQ(table.assets.size(), 2u);
  EXPECT_TRUE(table.get("/index.html"));
  EXPECT_TRUE(table.get("/offline.js"));
}

TEST(PackedPages, ScriptDigestIsSha256OfTheStoredScript) {
  BuiltinPageTable table = packed_builtin_pages();
  ASSERT_EQ(table.global_script_hashes.size(), 1u);
  EXPECT_EQ(table.global_script_hashes[0], sha256_source(*table.get("/offline.js")));
  // 8 characters of "'sha256-", 44 of Base64 and the closing quote make 53.
  EXPECT_EQ(table.global_script_hashes[0].size(), 53u);
}

TEST(PackedPages, OfflinePageHasNoInlineScriptDigests) {
  BuiltinPageTable table = packed_builtin_pages();
  // The page must have an entry even though its list is empty; at() below would throw if it had
  // none.
  ASSERT_EQ(table.inline_script_hashes.count("/index.html"), 1u);
  EXPECT_TRUE(table.inline_script_hashes.at("/index.html").empty());
}

TEST(PackedPages, CarryTheServiceHostAndTheStyleNoncePlaceholder) {
  BuiltinPageTable table = packed_builtin_pages();
  std::string_view page = *table.get("/index.html");
  std::string_view script = *table.get("/offline.js");
  EXPECT_NE(page.find("koneksi ke server " VORNA_SERVICE_HOST ". Periksa"), std::string::npos);
  EXPECT_NE(page.find("<style nonce=\"__PAGE_STYLE_NONCE__\">"), std::string::npos);
  EXPECT_NE(script.find("const APP_URL = \"https://" VORNA_SERVICE_HOST "/select\";"),
            std::string::npos);
  // The host token is delimited by '@', so none may be left. This also bars any other '@' from the
  // two front-end files.
  EXPECT_EQ(page.find('@'), std::string::npos);
  EXPECT_EQ(script.find('@'), std::string::npos);
}

// The expected text gets only the host substitution. The packer also adds a nonce placeholder to
// style tags that lack one, so this holds only while index.html already carries it.
TEST(PackedPages, AreTheSourcesWithOnlyTheHostWrittenIn) {
  BuiltinPageTable table = packed_builtin_pages();
  EXPECT_EQ(*table.get("/index.html"), with_host(source_file("index.html")));
  EXPECT_EQ(*table.get("/offline.js"), with_host(source_file("offline.js")));
}

// Lookup is by exact key: the leading slash and the letter case count, and there is no fallback to
// the offline page at this level.
TEST(PackedPages, MissingKeysYieldNothing) {
  BuiltinPageTable table = packed_builtin_pages();
  for (std::string_view key :
       {"/favicon.ico", "index.html", "/", "", "/index.htm", "/INDEX.HTML"}) {
    EXPECT_FALSE(table.get(key).has_value()) << key;
  }
}

}  // namespace
}  // namespace vorna::pages
