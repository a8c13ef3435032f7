/*
 * Maps a URL to a table asset in two stages: request_path_of cuts out and decodes the path, then
 * resolve_asset turns up to four variants of it into keys and takes the first hit. Decoding
 * happens once, in the first stage, so the key builder also splits at separators that were
 * percent-encoded in the URL.
 */
#include "app/pages/request_path.h"

#include "base/utf8.h"

namespace vorna::pages {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "a%2" the "%" is copied as it is. "%41" gives 4 *
    // 16 + 1 = 65, the letter "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]);
      int low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return bytes;
}

}  // namespace

std::string request_path_of(std::string_view request_url, std::string_view internal_origin) {
  std::string_view url = request_url.substr(0, request_url.find_first_of("?#"));
  std::string_view path;
  if (url.size() > internal_origin.size() && url.starts_with(internal_origin)) {
    path = url.substr(internal_origin.size());
  }
  // Removed before decoding, so an encoded "%2F" at the end does not count as the trailing slash.
  if (path.ends_with('/')) path.remove_suffix(1);
  // Escapes are decoded first because several of them can form one character: "%C3%A9" is two
  // bytes but a single UTF-8 sequence.
  std::string decoded = vorna::utf8_with_replacements(percent_decode(path));
  if (decoded.empty()) return "index.html";
  if (decoded.front() == '/') decoded.erase(0, 1);
  return decoded;
}

std::string asset_key_of(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t start = 0;
  // Ends because `start` becomes size + 1 after the last segment. For "a/" the final round sees an
  // empty segment at position 2 and skips it.
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(start, end - start);
    if (!segment.empty() && segment != ".") {
      key.push_back('/');
      key.append(segment);
    }
    start = end + 1;
  }
  // The key is never empty, which lets resolve_asset use an empty key for "no match".
  if (key.empty()) key.push_back('/');
  return key;
}

ResolvedAsset resolve_asset(std::string_view request_path, const BuiltinPageTable& table) {
  std::string candidates[] = {
      std::string(request_path),
      std::string(request_path) + ".html",
      std::string(request_path) + "/index.html",
      "index.html",
  };
  // For "docs" the keys tried are "/docs", "/docs.html", "/docs/index.html" and "/index.html".
  for (const std::string& candidate : candidates) {
    std::string key = asset_key_of(candidate);
    if (auto bytes = table.get(key)) return {std::move(key), *bytes};
  }
  return {};
}

}  // namespace vorna::pages
