// The Content-Type of built-in assets: signatures first, then the extension.
#include <gtest/gtest.h>

#include <string>

#include "app/pages/content_type.h"

namespace vorna::pages {
namespace {

using namespace std::string_literals;

// The body is a std::string and not a C string, because many signatures contain NUL bytes and need
// their length kept.
struct TypeCase {
  std::string path;
  std::string body;
  std::string type;
};

// GoogleTest finds this by argument-dependent lookup and uses it to show a failing case. It prints
// the size of the body, as the bytes themselves are often binary.
void PrintTo(const TypeCase& c, std::ostream* out) {
  *out << c.path << " / " << c.body.size();
}

class ContentType : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentType, IsDecidedFromSignatureThenExtension) {
  const TypeCase& c = GetParam();
  // An exactly sized copy, so that a read past the body is caught by the sanitizers.
  std::unique_ptr<char[]> exact(new char[c.body.size()]);
  // Copies the bytes without a terminator. Reading straight from the std::string would hide an
  // overrun by one, since its buffer has a readable NUL after the last character.
  std::copy(c.body.begin(), c.body.end(), exact.get());
  EXPECT_EQ(content_type_for(c.path, std::string_view(exact.get(), c.body.size())), c.type);
}

// These bodies match no signature, so the extension alone decides. It is compared with case, so
// a.JS is unknown, and it is taken from the last path segment, so dir.js/file has none. Whatever
// is not in the table ends as text/html, including a.png whose body is not a PNG.
INSTANTIATE_TEST_SUITE_P(
    ExtensionTable, ContentType,
    testing::Values(
        TypeCase{"a.css", "body{}", "text/css"}, TypeCase{"a.less", "", "text/css"},
        TypeCase{"a.sass", "x", "text/css"}, TypeCase{"a.styl", "x", "text/css"},
        TypeCase{"a.csv", "a,b", "text/csv"}, TypeCase{"a.html", "hi", "text/html"},
        TypeCase{"a.ico", "x", "image/vnd.microsoft.icon"},
        TypeCase{"offline.js", "const APP_URL = 1;", "text/javascript"},
        TypeCase{"a.mjs", "export {}", "text/javascript"},
        TypeCase{"a.json", "{}", "application/json"},
        TypeCase{"a.jsonld", "{}", "application/ld+json"}, TypeCase{"a.mp4", "x", "video/mp4"},
        TypeCase{"a.bin", "x", "application/octet-stream"},
        TypeCase{"a.rtf", "x", "application/rtf"}, TypeCase{"a.svg", "<svg/>", "image/svg+xml"},
        TypeCase{"a.txt", "hello", "text/plain"}, TypeCase{"a.png", "not a png", "text/html"},
        TypeCase{"index", "x", "text/html"}, TypeCase{"", "", "text/html"},
        TypeCase{"a.JS", "x", "text/html"}, TypeCase{"dir.js/file", "x", "text/html"}));

// The paths carry extensions that would give another type, so the expected result can only come
// from the body. The s suffix keeps the NUL bytes that a plain literal would be cut at. Some
// literals are split because a hex escape swallows following hex digits: \x1C before "ftyp" would
// take the f. For RIFF the tag at offset 8 decides between WebP and WAV. The EPUB name starts at
// offset 30: 4 signature bytes plus 26 of filler.
INSTANTIATE_TEST_SUITE_P(
    BinarySignaturesWin, ContentType,
    testing::Values(
        TypeCase{"a.js", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, "image/png"},
        TypeCase{"a.txt", "%PDF-1.7\n", "application/pdf"},
        TypeCase{"a.css", "GIF89a\x01\0", "image/gif"},
        TypeCase{"a.css", "\xFF\xD8\xFF\xE0", "image/jpeg"},
        TypeCase{"a.css", "RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        TypeCase{"a.css", "RIFF\x10\0\0\0WAVEfmt "s, "audio/wav"},
        TypeCase{"a.css",
                 "\0\0\0\x1C"
                 "ftypavif"s,
                 "image/avif"},
        TypeCase{"a.css",
                 "\0\0\0\x18"
                 "ftypisom"s,
                 "video/mp4"},
        TypeCase{"a.css", "\x1A\x45\xDF\xA3", "video/webm"},
        TypeCase{"a.css", "OggS\0"s, "audio/ogg"}, TypeCase{"a.css", "ID3\x04", "audio/mpeg"},
        TypeCase{"a.css", "fLaC", "audio/flac"}, TypeCase{"a.css", "wOF2", "font/woff2"},
        TypeCase{"a.css", "wOFF", "font/woff"}, TypeCase{"a.css", "\0\x01\0\0\0\x10"s, "font/ttf"},
        TypeCase{"a.css", "OTTO", "font/otf"},
        TypeCase{"a.exe", "MZ\x90\0"s, "application/vnd.microsoft.portable-executable"},
        TypeCase{"a.css",
                 "\x7F"
                 "ELF\x02",
                 "application/x-executable"},
        TypeCase{"a.css", "PK\x03\x04\x14\0"s, "application/zip"},
        TypeCase{"a.css", "PK\x03\x04"s + std::string(26, '\0') + "mimetypeapplication/epub+zip",
                 "application/epub+zip"},
        TypeCase{"a.css", "\x1F\x8B\x08\0"s, "application/gzip"},
        TypeCase{"a.css", "7z\xBC\xAF\x27\x1C", "application/x-7z-compressed"},
        TypeCase{"a.css", "Rar!\x1A\x07\x01", "application/vnd.rar"},
        TypeCase{"a.css", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "application/x-ole-storage"},
        TypeCase{"a.css", "\0\0\x01\0\x01\0"s, "image/vnd.microsoft.icon"},
        // Binary formats come before the "#!" of shell scripts.
        TypeCase{"a.css", "#!AMR\n", "audio/amr"}));

// A signature cut short must not match, nor be read past its end: "RIFF" plus four bytes plus
// "WEB" is 11 bytes, one too few for the tag. With ftyp, eight bytes are enough for video/mp4 even
// without a brand, while seven fall back to the extension. A cut EPUB marker still leaves a valid
// ZIP signature, so the answer there is application/zip.
INSTANTIATE_TEST_SUITE_P(
    TruncatedSignaturesDoNotMatch, ContentType,
    testing::Values(TypeCase{"a.css", "RIFF", "text/css"},
                    TypeCase{"a.css", "RIFF\0\0\0\0WEB"s, "text/css"},
                    TypeCase{"a.css", "\x89PNG", "text/css"},
                    TypeCase{"a.css", "\0\0\0\0ftyp"s, "video/mp4"},
                    TypeCase{"a.css", "\0\0\0\0fty"s, "text/css"},
                    TypeCase{"a.css", "PK\x03\x04" + std::string(26, '\0') + "mimetypeapp",
                             "application/zip"}));

// Every path ends in .js, so text/javascript means that no signature matched. Tags ignore case and
// may follow space, tab, CR, LF or form feed, but not a vertical tab or other text. The character
// after the name must be there: "<p" ends too early, and a tab does not count although it may
// stand in front. Leading whitespace is also skipped for "<?xml", but "#!" has to be the very
// first bytes.
INSTANTIATE_TEST_SUITE_P(
    TextSignatures, ContentType,
    testing::Values(
        TypeCase{"a.js", "<!DOCTYPE html>", "text/html"},
        TypeCase{"a.js", "<!doctype HTML >", "text/html"},
        TypeCase{"a.js", " \t\r\n\f<html>", "text/html"},
        TypeCase{"a.js", "<HtMl lang=id>", "text/html"}, TypeCase{"a.js", "<head>", "text/html"},
        TypeCase{"a.js", "<script>", "text/html"}, TypeCase{"a.js", "<iframe ", "text/html"},
        TypeCase{"a.js", "<h1>", "text/html"}, TypeCase{"a.js", "<div>", "text/html"},
        TypeCase{"a.js", "<font>", "text/html"}, TypeCase{"a.js", "<table>", "text/html"},
        TypeCase{"a.js", "<a href=x>", "text/html"}, TypeCase{"a.js", "<style>", "text/html"},
        TypeCase{"a.js", "<title>", "text/html"}, TypeCase{"a.js", "<b>", "text/html"},
        TypeCase{"a.js", "<body>", "text/html"}, TypeCase{"a.js", "<br>", "text/html"},
        TypeCase{"a.js", "<p>", "text/html"}, TypeCase{"a.js", "<!-- x -->", "text/html"},
        // The opening must be followed by a blank or ">".
        TypeCase{"a.js", "<html5>", "text/javascript"}, TypeCase{"a.js", "<p", "text/javascript"},
        TypeCase{"a.js", "<!--x-->", "text/javascript"},
        TypeCase{"a.js", "<p\t>", "text/javascript"}, TypeCase{"a.js", "\v<p>", "text/javascript"},
        TypeCase{"a.js", "x<p>", "text/javascript"},
        TypeCase{"a.js", "<?xml version=\"1.0\"?>", "text/xml"},
        TypeCase{"a.js", "\n<?xml ", "text/xml"},
        TypeCase{"a.js", "#!/bin/sh\n", "text/x-shellscript"},
        TypeCase{"a.js", " #!/bin/sh\n", "text/javascript"}));

// A byte order mark marks plain text and is not taken as a type of its own, so scripts and styles
// keep theirs. A path ending in lower-case .svg beats every signature tried here, even PNG. The
// match is exact: logo.SVG misses it and is typed by its body. The literals are split after the
// marks because the c of "const" and the b would be read as further hex digits.
INSTANTIATE_TEST_SUITE_P(PlainTextAndSvgLeaveTheTypeToTheExtension, ContentType,
                         testing::Values(TypeCase{"a.js",
                                                  "\xEF\xBB\xBF"
                                                  "const a = 1;",
                                                  "text/javascript"},
                                         TypeCase{"a.css",
                                                  "\xFF\xFE"
                                                  "b\0"s,
                                                  "text/css"},
                                         TypeCase{"logo.svg", "<?xml version=\"1.0\"?><svg/>",
                                                  "image/svg+xml"},
                                         TypeCase{"logo.svg", "<html>", "image/svg+xml"},
                                         TypeCase{"logo.svg", "\x89PNG\r\n\x1A\n", "image/svg+xml"},
                                         TypeCase{"logo.SVG", "<html>", "text/html"}));

}  // namespace
}  // namespace vorna::pages
