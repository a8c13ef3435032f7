/*
 * Chooses a MIME type for an asset from its leading bytes and, failing that, from the extension in
 * its path. The sniffing step walks a table of binary marks and then tries HTML, XML, shell
 * scripts and byte-order marks; the first match wins, so the order of rows and steps is part of
 * the behaviour. The returned views refer to string literals, so they stay valid after the body is
 * gone.
 */
#include "app/pages/content_type.h"

#include <array>

namespace vorna::pages {
namespace {

using namespace std::string_view_literals;

// Fixed bytes expected at a fixed offset.
struct Bytes {
  std::size_t offset = 0;
  // Marks with zero bytes need the "sv" literals: a view made from a plain character pointer would
  // stop at the first zero, leaving "\0asm" empty, and an empty mark matches everything.
  std::string_view bytes;
};

// A row matches only when both marks do. "RIFF" at offset 0 is shared by WebP, AVI and WAV, and
// the mark at offset 8 tells them apart.
struct Signature {
  std::string_view type;
  Bytes first;
  Bytes second;  // empty when the format has a single mark
};

bool has(std::string_view body, const Bytes& part) {
  // An absent second mark counts as present, so rows with one mark need no special case.
  if (part.bytes.empty()) return true;
  // The length test must come first, since substr throws when the offset lies beyond the end. The
  // tar mark needs 257 + 5 = 262 bytes, so a shorter body simply does not match.
  return body.size() >= part.offset + part.bytes.size() &&
         body.substr(part.offset, part.bytes.size()) == part.bytes;
}

// Leading-byte marks of common binary formats, most specific first where one format's mark
// begins another's (EPUB and the ISO base media brands before plain ZIP and MP4, AMR before the
// "#!" of shell scripts).
constexpr std::array kBinarySignatures{
    // Executables and libraries.
    Signature{"application/vnd.microsoft.portable-executable", {0, "MZ"sv}, {}},
    Signature{"application/x-executable",
              {0,
               "\x7F"
               "ELF"sv},
              {}},
    Signature{"application/x-mach-binary", {0, "\xCF\xFA\xED\xFE"sv}, {}},
    Signature{"application/x-mach-binary", {0, "\xCE\xFA\xED\xFE"sv}, {}},
    Signature{"application/java-vm", {0, "\xCA\xFE\xBA\xBE"sv}, {}},
    Signature{"application/wasm", {0, "\0asm"sv}, {}},
    Signature{"application/vnd.android.dex", {0, "dex\n"sv}, {}},
    // E-books.
    Signature{"application/epub+zip", {0, "PK\x03\x04"sv}, {30, "mimetypeapplication/epub+zip"sv}},
    Signature{"application/x-mobipocket-ebook", {60, "BOOKMOBI"sv}, {}},
    Signature{"image/vnd.djvu", {0, "AT&TFORM"sv}, {}},
    Signature{"application/pdf", {0, "%PDF-"sv}, {}},
    Signature{"application/postscript", {0, "%!PS"sv}, {}},
    // Images.
    Signature{"image/png", {0, "\x89PNG\r\n\x1A\n"sv}, {}},
    Signature{"image/gif", {0, "GIF87a"sv}, {}},
    Signature{"image/gif", {0, "GIF89a"sv}, {}},
    Signature{"image/jpeg", {0, "\xFF\xD8\xFF"sv}, {}},
    Signature{"image/jxl", {0, "\xFF\x0A"sv}, {}},
    Signature{"image/jxl", {0, "\0\0\0\x0CJXL \r\n\x87\n"sv}, {}},
    Signature{"image/webp", {0, "RIFF"sv}, {8, "WEBP"sv}},
    Signature{"image/avif", {4, "ftypavif"sv}, {}},
    Signature{"image/avif", {4, "ftypavis"sv}, {}},
    Signature{"image/heic", {4, "ftypheic"sv}, {}},
    Signature{"image/heif", {4, "ftypmif1"sv}, {}},
    Signature{"image/tiff", {0, "II*\0"sv}, {}},
    Signature{"image/tiff", {0, "MM\0*"sv}, {}},
    Signature{"image/bmp", {0, "BM"sv}, {}},
    Signature{"image/vnd.microsoft.icon", {0, "\0\0\x01\0"sv}, {}},
    Signature{"image/vnd.adobe.photoshop", {0, "8BPS"sv}, {}},
    // Video.
    Signature{"video/webm", {0, "\x1A\x45\xDF\xA3"sv}, {}},
    Signature{"video/x-msvideo", {0, "RIFF"sv}, {8, "AVI "sv}},
    Signature{"video/quicktime", {4, "ftypqt  "sv}, {}},
    Signature{"video/x-flv", {0, "FLV\x01"sv}, {}},
    Signature{"video/mpeg", {0, "\0\0\x01\xBA"sv}, {}},
    Signature{"video/mpeg", {0, "\0\0\x01\xB3"sv}, {}},
    // Audio.
    Signature{"audio/mp4", {4, "ftypM4A "sv}, {}},
    Signature{"audio/ogg", {0, "OggS"sv}, {}},
    Signature{"audio/mpeg", {0, "ID3"sv}, {}},
    Signature{"audio/mpeg", {0, "\xFF\xFB"sv}, {}},
    Signature{"audio/mpeg", {0, "\xFF\xF3"sv}, {}},
    Signature{"audio/mpeg", {0, "\xFF\xF2"sv}, {}},
    Signature{"audio/wav", {0, "RIFF"sv}, {8, "WAVE"sv}},
    Signature{"audio/aiff", {0, "FORM"sv}, {8, "AIFF"sv}},
    Signature{"audio/flac", {0, "fLaC"sv}, {}},
    Signature{"audio/midi", {0, "MThd"sv}, {}},
    Signature{"audio/amr", {0, "#!AMR"sv}, {}},
    // Video in the ISO base media file format, after the image and audio brands above.
    Signature{"video/mp4", {4, "ftyp"sv}, {}},
    // Fonts.
    Signature{"font/woff", {0, "wOFF"sv}, {}},
    Signature{"font/woff2", {0, "wOF2"sv}, {}},
    Signature{"font/ttf", {0, "\0\x01\0\0\0"sv}, {}},
    Signature{"font/otf", {0, "OTTO"sv}, {}},
    Signature{"font/collection", {0, "ttcf"sv}, {}},
    // Office documents (the OOXML formats are ZIP archives and fall to the ZIP row below).
    Signature{"application/x-ole-storage", {0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv}, {}},
    Signature{"application/rtf", {0, "{\\rtf"sv}, {}},
    // Archives and compressed data.
    Signature{"application/zip", {0, "PK\x03\x04"sv}, {}},
    Signature{"application/zip", {0, "PK\x05\x06"sv}, {}},
    Signature{"application/zip", {0, "PK\x07\x08"sv}, {}},
    Signature{"application/gzip", {0, "\x1F\x8B\x08"sv}, {}},
    Signature{"application/x-7z-compressed", {0, "7z\xBC\xAF\x27\x1C"sv}, {}},
    Signature{"application/vnd.rar", {0, "Rar!\x1A\x07"sv}, {}},
    Signature{"application/x-bzip2", {0, "BZh"sv}, {}},
    Signature{"application/x-xz",
              {0,
               "\xFD"
               "7zXZ\0"sv},
              {}},
    Signature{"application/zstd", {0, "\x28\xB5\x2F\xFD"sv}, {}},
    Signature{"application/x-tar", {257, "ustar"sv}, {}},
    Signature{"application/vnd.ms-cab-compressed", {0, "MSCF"sv}, {}},
    Signature{"application/x-lzip", {0, "LZIP"sv}, {}},
    Signature{"application/vnd.sqlite3", {0, "SQLite format 3\0"sv}, {}},
    Signature{"application/x-archive", {0, "!<arch>\n"sv}, {}},
};

// Openings of an HTML document (compared ignoring ASCII case), each to be followed by a blank
// or ">".
constexpr std::array kHtmlOpenings{
    "<!DOCTYPE HTML"sv,
    "<HTML"sv,
    "<HEAD"sv,
    "<SCRIPT"sv,
    "<IFRAME"sv,
    "<H1"sv,
    "<DIV"sv,
    "<FONT"sv,
    "<TABLE"sv,
    "<A"sv,
    "<STYLE"sv,
    "<TITLE"sv,
    "<B"sv,
    "<BODY"sv,
    "<BR"sv,
    "<P"sv,
    "<!--"sv,
};

// Byte-order marks name only an encoding; as "text/plain" they leave the type to the extension.
constexpr std::array kPlainTextMarks{"\xEF\xBB\xBF"sv, "\xFE\xFF"sv, "\xFF\xFE"sv};

bool is_leading_white_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// Changes only a to z and leaves other bytes as they are, independent of the locale.
char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only the text is folded, so the prefix must be given in upper case; a lower-case letter in it
// could never match.
bool starts_with_ignoring_case(std::string_view text, std::string_view upper_prefix) {
  if (text.size() < upper_prefix.size()) return false;
  for (std::size_t i = 0; i < upper_prefix.size(); ++i) {
    if (ascii_upper(text[i]) != upper_prefix[i]) return false;
  }
  return true;
}

// Text made up only of white space gives an empty view, because substr accepts an offset equal to
// the size.
std::string_view without_leading_white_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_leading_white_space(text[at])) ++at;
  return text.substr(at);
}

bool is_html(std::string_view body) {
  std::string_view text = without_leading_white_space(body);
  for (std::string_view opening : kHtmlOpenings) {
    // The size must be strictly greater, as the byte after the opening is read next. A body that
    // is just "<html" is therefore not taken for HTML.
    if (starts_with_ignoring_case(text, opening) && text.size() > opening.size()) {
      char next = text[opening.size()];
      // The following byte keeps short names from matching longer ones: "<article>" begins with
      // "<A" but goes on with "r". A failed check moves on to the next opening, so "<body>" fails
      // at "<B" and still matches at "<BODY", whatever their order.
      if (next == ' ' || next == '>') return true;
    }
  }
  return false;
}

std::string_view type_for_extension(std::string_view request_path) {
  std::size_t dot = request_path.rfind('.');
  // Without a dot the whole path is looked up. A dot in a directory name counts too: "/v1.2/page"
  // gives "2/page", which is not in the table and ends as text/html.
  std::string_view extension =
      dot == std::string_view::npos ? request_path : request_path.substr(dot + 1);
  struct Entry {
    std::string_view extension;
    std::string_view type;
  };
  static constexpr Entry kTable[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  for (const Entry& entry : kTable) {
    // The comparison is exact and case-sensitive, so "CSS" does not find the "css" row.
    if (entry.extension == extension) return entry.type;
  }
  return "text/html";
}

}  // namespace

std::string_view sniffed_content_type(std::string_view body) {
  // Binary marks are tested at fixed offsets in the untouched body; only the HTML and XML tests
  // below skip leading white space.
  for (const Signature& signature : kBinarySignatures) {
    if (has(body, signature.first) && has(body, signature.second)) return signature.type;
  }
  if (is_html(body)) return "text/html";
  if (without_leading_white_space(body).starts_with("<?xml")) return "text/xml";
  // This has to come after the table, where "#!AMR" is recognised as audio; here it would be taken
  // for a script.
  if (body.starts_with("#!")) return "text/x-shellscript";
  for (std::string_view mark : kPlainTextMarks) {
    // The caller drops this result in favour of the extension, so a style sheet that starts with a
    // UTF-8 mark is still served as text/css.
    if (body.starts_with(mark)) return "text/plain";
  }
  return {};
}

std::string_view content_type_for(std::string_view request_path, std::string_view body) {
  // An SVG file often opens with "<?xml", which sniffing would report as text/xml, so its
  // extension decides alone. The test is case-sensitive and looks at the end of the path.
  if (!request_path.ends_with(".svg")) {
    std::string_view sniffed = sniffed_content_type(body);
    // Plain style sheets and scripts usually match no signature and arrive here with an empty
    // result, which leads on to the extension.
    if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
  }
  return type_for_extension(request_path);
}

}  // namespace vorna::pages
