#include "url/idna.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "url/host.h"
#include "url/uts46.h"

namespace vorna::url::detail {
namespace {

// The Standard asks for CheckHyphens=false and VerifyDnsLength=false, for which ICU has no
// options; the errors those checks would raise are ignored instead.
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4 |
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// An "xn--" label given in ASCII that does not decode to a valid label (bad Punycode, or
// characters UTS #46 would have mapped) is kept as written: the URL Standard's conformance data
// expects "xn--" and "xn--pokxncvks" to pass unchanged, as browsers keep them.
constexpr std::uint32_t kIgnoredForAsciiLabels =
    UIDNA_ERROR_INVALID_ACE_LABEL | UIDNA_ERROR_PUNYCODE;

bool starts_with_xn(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' &&
         label[2] == '-' && label[3] == '-';
}

bool has_ace_label(std::string_view domain) {
  for (std::size_t start = 0;;) {
    if (starts_with_xn(domain.substr(start))) return true;
    const auto dot = domain.find('.', start);
    if (dot == std::string_view::npos) return false;
    start = dot + 1;
  }
}

// What one look at every byte of a domain tells: the bits of all its bytes together.
enum ByteFlag : std::uint8_t {
  kNonAsciiByte = 1,
  kUpperCaseByte = 2,
  kForbiddenByte = 4,  // a forbidden domain code point
  kHyphenByte = 8,
};

constexpr std::array<std::uint8_t, 256> make_byte_flags() {
  std::array<std::uint8_t, 256> flags{};
  for (int c = 0; c < 256; ++c) {
    if (c >= 0x80) flags[c] |= kNonAsciiByte;
    if (c >= 'A' && c <= 'Z') flags[c] |= kUpperCaseByte;
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) flags[c] |= kForbiddenByte;
    if (c == '-') flags[c] |= kHyphenByte;
  }
  return flags;
}

constexpr std::array<std::uint8_t, 256> kByteFlags = make_byte_flags();

// Stops at the first non-ASCII byte: such a domain goes to ICU, whatever its other bytes.
// (The early exit also keeps the compiler from a vectorised loop that is slower on short
// domains.)
std::uint8_t byte_flags(std::string_view domain) {
  std::uint8_t flags = 0;
  for (const char c : domain) {
    flags |= kByteFlags[static_cast<unsigned char>(c)];
    if ((flags & kNonAsciiByte) != 0) break;
  }
  return flags;
}

enum class DomainKind { plain_ascii, ascii_with_ace_label, non_ascii };

// The Standard's shortcut: an ASCII domain with no label starting with "xn--" only needs
// lower-casing, because UTS #46 maps nothing else in ASCII when STD3 rules are off.
DomainKind classify(std::string_view domain, std::uint8_t flags) {
  if ((flags & kNonAsciiByte) != 0) return DomainKind::non_ascii;
  // An "xn--" label needs hyphens; most domains have none.
  if ((flags & kHyphenByte) == 0) return DomainKind::plain_ascii;
  return has_ace_label(domain) ? DomainKind::ascii_with_ace_label : DomainKind::plain_ascii;
}

std::string ascii_lowercase(std::string_view domain) {
  std::string lower(domain);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return lower;
}

// The shortcut's whole work. Lower-casing turns no byte into a forbidden one or back, so the
// input's bytes decide.
std::optional<std::string> plain_ascii_to_ascii(std::string_view domain, std::uint8_t flags) {
  if (domain.empty() || (flags & kForbiddenByte) != 0) return std::nullopt;
  if ((flags & kUpperCaseByte) == 0) return std::string(domain);
  return ascii_lowercase(domain);
}

// Past this size a domain goes to ICU in pieces: ICU splices each converted label into the
// whole result, which takes quadratic time on a host of many thousands of labels.
constexpr std::size_t kPieceBytes = 4096;

// A right-to-left label (Hebrew), valid on its own; added to a piece to make ICU apply the
// Bidi Rule to the piece's labels.
constexpr std::string_view kRtlLabel = "xn--4dbrk0ce";

// Splits at ASCII "." only, each piece but the last keeping its dot. Splitting there changes
// nothing else: UTS #46 maps and normalises "." to itself, and checks labels one by one.
std::vector<std::string_view> split_into_pieces(std::string_view domain) {
  std::vector<std::string_view> pieces;
  while (!domain.empty()) {
    std::size_t end = domain.size();
    if (end > kPieceBytes) {
      const auto dot = domain.find('.', kPieceBytes);
      end = dot == std::string_view::npos ? domain.size() : dot + 1;
    }
    pieces.push_back(domain.substr(0, end));
    domain.remove_prefix(end);
  }
  return pieces;
}

std::string with_label(std::string_view piece, std::string_view label) {
  std::string text(piece);
  if (!text.empty() && text.back() != '.') text.push_back('.');
  text += label;
  return text;
}

std::optional<std::string> uts46_to_ascii(std::string_view domain, DomainKind kind) {
  std::uint32_t ignored = kIgnoredErrors;
  if (kind == DomainKind::ascii_with_ace_label) ignored |= kIgnoredForAsciiLabels;

  std::string ascii;
  if (domain.size() <= kPieceBytes) {
    auto result = run_uts46(domain);
    if (!result || (result->errors & ~ignored) != 0) return std::nullopt;
    ascii = std::move(result->ascii);
  } else {
    // The Bidi Rule binds every label once any label of the domain is right-to-left, so a
    // piece that ICU found fine alone is checked again if another piece is right-to-left.
    bool bidi_domain = false;
    std::vector<std::string_view> left_to_right_pieces;
    for (const auto piece : split_into_pieces(domain)) {
      auto result = run_uts46(piece);
      if (!result || (result->errors & ~ignored) != 0) return std::nullopt;
      ascii += result->ascii;
      // A label "1" breaks the Bidi Rule, so ICU reports it only when the piece is a Bidi
      // domain name.
      const auto probe = run_uts46(with_label(piece, "1"));
      if (probe && (probe->errors & UIDNA_ERROR_BIDI) != 0) {
        bidi_domain = true;
      } else {
        left_to_right_pieces.push_back(piece);
      }
    }
    if (bidi_domain) {
      for (const auto piece : left_to_right_pieces) {
        const auto result = run_uts46(with_label(piece, kRtlLabel));
        if (!result || (result->errors & UIDNA_ERROR_BIDI) != 0) return std::nullopt;
      }
    }
  }
  // ICU marks a label it could not decode with U+FFFD; such labels stay as written.
  if (kind == DomainKind::ascii_with_ace_label) return ascii_lowercase(domain);
  return ascii;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain, DomainMapping mapping) {
  const std::uint8_t flags = byte_flags(domain);
  const DomainKind kind = classify(domain, flags);
  if (kind == DomainKind::plain_ascii && mapping == DomainMapping::ascii_shortcut) {
    return plain_ascii_to_ascii(domain, flags);
  }
  std::optional<std::string> result = uts46_to_ascii(domain, kind);
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace vorna::url::detail
