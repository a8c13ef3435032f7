#include "url/common_shape.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "url/component_run.h"
#include "url/host.h"
#include "url/path_segment.h"
#include "url/percent_encode.h"

namespace vorna::url::detail {
namespace {

struct SpecialScheme {
  std::string_view name;
  std::uint16_t default_port;
};

// The special schemes whose URLs have an authority after "//"; "file" has rules of its own.
constexpr SpecialScheme kSchemes[] = {
    {"https", 443}, {"http", 80}, {"wss", 443}, {"ws", 80}, {"ftp", 21},
};

// The scheme input starts with, followed by ":", in any letter case; nothing for another one.
const SpecialScheme* read_scheme(std::string_view input) {
  for (const auto& scheme : kSchemes) {
    const std::size_t size = scheme.name.size();
    if (input.size() <= size || input[size] != ':') continue;
    // Only a letter and its upper-case form give the lower-case letter when bit 0x20 is set.
    if (std::equal(scheme.name.begin(), scheme.name.end(), input.begin(),
                   [](char lower, char c) { return lower == (c | 0x20); })) {
      return &scheme;
    }
  }
  return nullptr;
}

// The bytes that end the host: the port's ":" and the authority's end, and the ones the route
// leaves to the state machine ("@" of userinfo, the brackets of IPv6, the backslash).
constexpr std::array<bool, 256> make_host_ends() {
  std::array<bool, 256> ends{};
  for (unsigned char c : std::string_view(":/?#@[]\\")) ends[c] = true;
  return ends;
}
constexpr std::array<bool, 256> kHostEnds = make_host_ends();

constexpr int kEnd = -1;

int byte_at(std::string_view input, std::size_t index) {
  return index < input.size() ? static_cast<unsigned char>(input[index]) : kEnd;
}

bool ends_authority(int c) {
  return c == kEnd || c == '/' || c == '?' || c == '#';
}

// What the route does with each byte of a path.
enum class PathByte : std::uint8_t { copy, slash, encode, end, left_to_parser };

constexpr std::array<PathByte, 256> make_path_bytes() {
  std::array<PathByte, 256> bytes{};
  for (int c = 0; c < 256; ++c) bytes[c] = kPathSet[c] ? PathByte::encode : PathByte::copy;
  bytes['/'] = PathByte::slash;
  bytes['?'] = PathByte::end;
  bytes['#'] = PathByte::end;
  bytes['\\'] = PathByte::left_to_parser;
  return bytes;
}
constexpr std::array<PathByte, 256> kPathBytes = make_path_bytes();

// The path from input[from] up to "?", "#" or the end of input.
struct PathText {
  std::size_t end;
  std::size_t slashes;
  bool encode;  // some byte needs percent-encoding
};

// Nothing when the path has a backslash.
std::optional<PathText> find_path(std::string_view input, std::size_t from) {
  PathText path{from, 0, false};
  for (; path.end < input.size(); ++path.end) {
    switch (kPathBytes[static_cast<unsigned char>(input[path.end])]) {
      case PathByte::copy:
        continue;
      case PathByte::slash:
        ++path.slashes;
        continue;
      case PathByte::encode:
        path.encode = true;
        continue;
      case PathByte::end:
        return path;
      case PathByte::left_to_parser:
        return std::nullopt;
    }
  }
  return path;
}

// The segments of path, which starts with "/" (one segment after each); false at a dot
// segment, which the state machine resolves.
bool read_segments(std::string_view path, const PathText& text,
                   std::vector<std::string>& segments) {
  segments.reserve(text.slashes);
  std::size_t start = 1;
  while (true) {
    const auto slash = path.find('/', start);
    const auto end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view raw = path.substr(start, end - start);
    if (text.encode) {
      auto& segment = segments.emplace_back();
      percent_encode_append(segment, raw, kPathSet);
      if (is_single_dot_segment(segment) || is_double_dot_segment(segment)) return false;
    } else {
      if (is_single_dot_segment(raw) || is_double_dot_segment(raw)) return false;
      segments.emplace_back(raw);
    }
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

}  // namespace

bool read_common_shape(std::string_view input, DomainMapping mapping, Url& url) {
  const SpecialScheme* scheme = read_scheme(input);
  if (scheme == nullptr) return false;
  std::size_t i = scheme->name.size() + 1;
  if (input.substr(i, 2) != "//") return false;
  i += 2;

  const std::size_t host_start = i;
  while (i < input.size() && !kHostEnds[static_cast<unsigned char>(input[i])]) ++i;
  const std::string_view host_text = input.substr(host_start, i - host_start);
  int c = byte_at(input, i);
  std::optional<std::uint16_t> port;
  if (c == ':') {
    // Saturates as the state machine does: any value past 65535 fails.
    std::uint32_t value = 0;
    bool digits = false;
    for (++i; i < input.size() && input[i] >= '0' && input[i] <= '9'; ++i) {
      value =
          std::min<std::uint32_t>(value * 10 + static_cast<std::uint32_t>(input[i] - '0'), 0x10000);
      digits = true;
    }
    c = byte_at(input, i);
    if (!ends_authority(c) || value > 65535) return false;
    if (digits && value != scheme->default_port) port = static_cast<std::uint16_t>(value);
  } else if (!ends_authority(c)) {
    return false;
  }
  // An empty host (also when more slashes follow "//") fails to parse here.
  auto host = parse_host(host_text, false, mapping);
  if (!host) return false;

  const auto path = find_path(input, i);
  if (!path) return false;
  if (c == '/') {
    if (!read_segments(input.substr(i, path->end - i), *path, url.path)) return false;
  } else {
    url.path.emplace_back();  // "https://host?q": the path is one empty segment
  }
  i = path->end;
  if (byte_at(input, i) == '?') {
    url.query.emplace();
    i = append_run(*url.query, input, i + 1, kSpecialQueryRun, kSpecialQuerySet);
  }
  if (byte_at(input, i) == '#') {
    url.fragment.emplace();
    percent_encode_append(*url.fragment, input.substr(i + 1), kFragmentSet);
  }
  url.scheme = scheme->name;
  url.host = std::move(host);
  url.port = port;
  return true;
}

}  // namespace vorna::url::detail
