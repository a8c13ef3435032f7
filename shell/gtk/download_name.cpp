#include "shell/gtk/download_name.h"

#include <algorithm>
#include <array>

#include <glib.h>

#include "base/utf8.h"

namespace vorna::shell::gtk {
namespace {

constexpr std::array<std::string_view, 3> COMPOUND_EXTENSIONS = {".tar.gz", ".tar.bz2", ".tar.xz"};

bool is_continuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// Invisible characters that change how the rest shows: a right-to-left override makes
// "x\u202Efdp.jar" read as a PDF. The joiners stay, as Persian, Indic scripts and emoji need them.
bool is_format(char32_t c) {
  if (c == 0x200C || c == 0x200D) return false;
  return g_unichar_type(static_cast<gunichar>(c)) == G_UNICODE_FORMAT;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view tail) {
  if (text.size() < tail.size()) return false;
  return std::equal(tail.begin(), tail.end(), text.end() - tail.size(), [](char a, char b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return lower(a) == lower(b);
  });
}

// The longest prefix of `text` within `bytes` bytes that ends on a character boundary.
std::string_view cut_utf8(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return text;
  std::size_t end = bytes;
  while (end > 0 && is_continuation(static_cast<unsigned char>(text[end]))) --end;
  return text.substr(0, end);
}

}  // namespace

std::string safe_download_name(std::string_view suggested) {
  const std::string text = utf8_with_replacements(suggested);
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    // The text is well-formed: every sequence is whole.
    const Utf8Sequence sequence = decode_utf8(text, at);
    const char32_t c = sequence.code_point;
    if (c == '/' || c == '\\' || is_control(c)) {
      safe.push_back('_');
    } else if (is_format(c)) {
      // dropped: nothing shows where it was
    } else if (!(c == '.' && safe.empty())) {
      safe.append(text, at, sequence.length);
    }
    at += sequence.length;
  }
  if (safe.empty()) safe = FALLBACK_DOWNLOAD_NAME;
  return safe;
}

std::size_t extension_start(std::string_view name) {
  for (std::string_view compound : COMPOUND_EXTENSIONS) {
    if (name.size() > compound.size() && ends_with_ignoring_case(name, compound))
      return name.size() - compound.size();
  }
  const std::size_t dot = name.rfind('.');
  // A name that is all extension (".profile") has none.
  return dot == std::string_view::npos || dot == 0 ? name.size() : dot;
}

std::string numbered_download_name(std::string_view safe_name, unsigned n,
                                   std::size_t reserved_bytes) {
  const std::string number = n > 0 ? " (" + std::to_string(n) + ")" : "";
  const std::size_t budget =
      MAX_FILE_NAME_BYTES - std::min(MAX_FILE_NAME_BYTES, reserved_bytes + number.size());
  std::string_view stem = safe_name;
  std::string_view extension;
  if (const std::size_t start = extension_start(safe_name); start < safe_name.size()) {
    extension = safe_name.substr(start);
    stem = safe_name.substr(0, start);
    // An extension that would leave the stem little room is no extension worth keeping.
    if (extension.size() > budget / 2) {
      stem = safe_name;
      extension = {};
    }
  }
  std::string name(cut_utf8(stem, budget - extension.size()));
  name += number;
  name += extension;
  return name;
}

std::string name_from_address(std::string_view uri) {
  std::string_view path = uri.substr(0, uri.find_first_of("?#"));
  if (const std::size_t scheme = path.find("://"); scheme != std::string_view::npos) {
    path.remove_prefix(scheme + 3);
    const std::size_t slash = path.find('/');
    path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash);
  }
  const std::size_t last = path.rfind('/');
  const std::string_view part = last == std::string_view::npos ? path : path.substr(last + 1);
  char* decoded = g_uri_unescape_segment(part.data(), part.data() + part.size(), nullptr);
  std::string name = safe_download_name(decoded != nullptr ? decoded : std::string(part));
  g_free(decoded);
  return name;
}

}  // namespace vorna::shell::gtk
