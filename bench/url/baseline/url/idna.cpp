#include "bench/url/baseline/url/idna.h"

#include <unicode/uidna.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "bench/url/baseline/url/host.h"
#include "bench/url/baseline/url/uts46.h"

namespace baseline::url::detail {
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

enum class DomainKind { plain_ascii, ascii_with_ace_label, non_ascii };

// The Standard's shortcut: an ASCII domain with no label starting with "xn--" only needs
// lower-casing, because UTS #46 maps nothing else in ASCII when STD3 rules are off.
DomainKind classify(std::string_view domain) {
  bool ace_label = false;
  std::size_t label_start = 0;
  for (std::size_t i = 0; i < domain.size(); ++i) {
    if (static_cast<unsigned char>(domain[i]) >= 0x80) return DomainKind::non_ascii;
    if (i == label_start && starts_with_xn(domain.substr(i))) ace_label = true;
    if (domain[i] == '.') label_start = i + 1;
  }
  return ace_label ? DomainKind::ascii_with_ace_label : DomainKind::plain_ascii;
}

std::string ascii_lowercase(std::string_view domain) {
  std::string lower(domain);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  }
  return lower;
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
  std::optional<std::string> result;
  const DomainKind kind = classify(domain);
  if (kind == DomainKind::plain_ascii && mapping == DomainMapping::ascii_shortcut) {
    result = ascii_lowercase(domain);
  } else {
    result = uts46_to_ascii(domain, kind);
  }
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result) {
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return result;
}

}  // namespace baseline::url::detail
