// The basic URL parser of the WHATWG URL Standard,
// without the state override used by the API's setters. The input is UTF-8; the parser walks
// it byte by byte, which is exact because every character the states look at is ASCII and
// every percent-encode set encodes all bytes of a non-ASCII code point.
#include "url/url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "url/common_shape.h"
#include "url/component_run.h"
#include "url/host.h"
#include "url/input.h"
#include "url/parse_with_mapping.h"
#include "url/path_segment.h"
#include "url/percent_encode.h"
#include "url/scheme.h"

namespace vorna::url {
namespace {

using namespace detail;

constexpr int kEof = -1;

enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

bool is_ascii_alpha(int c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alphanumeric(int c) {
  return is_ascii_alpha(c) || is_ascii_digit(c);
}
char ascii_lower(int c) {
  return static_cast<char>(c >= 'A' && c <= 'Z' ? c | 0x20 : c);
}
bool is_scheme_byte(unsigned char c) {
  return is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.';
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && s[1] == ':';
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Bytes that end a run of ordinary code points in a state. Between them a state only appends,
// so a whole run is handled at once; the result is the same as one code point at a time.
using StopSet = std::array<bool, 256>;

constexpr StopSet make_stops(std::string_view bytes) {
  StopSet set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

constexpr StopSet kAuthorityStops = make_stops("@/?#");
constexpr StopSet kSpecialAuthorityStops = make_stops("@/?#\\");
constexpr StopSet kHostStops = make_stops(":[]/?#");
constexpr StopSet kSpecialHostStops = make_stops(":[]/?#\\");

class BasicUrlParser {
 public:
  // The record is built in place in url, which the caller discards on failure.
  BasicUrlParser(std::string_view input, const Url* base, DomainMapping mapping, Url& url)
      : input_(input), base_(base), mapping_(mapping), url_(url) {}

  bool run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (pointer_ = 0;; ++pointer_) {
      const int c = pointer_ < size ? static_cast<unsigned char>(input_[pointer_]) : kEof;
      if (!step(c)) return false;
      if (pointer_ >= size) break;
    }
    return true;
  }

 private:
  // Where the Standard says "decrease pointer by 1" and switches state, so that the next state
  // reads the same code point again, the state calls the next one with it directly.
  bool step(int c) {
    switch (state_) {
      case State::scheme_start:
        return scheme_start_state(c);
      case State::scheme:
        return scheme_state(c);
      case State::no_scheme:
        return no_scheme_state(c);
      case State::special_relative_or_authority:
        return special_relative_or_authority_state(c);
      case State::path_or_authority:
        return path_or_authority_state(c);
      case State::relative:
        return relative_state(c);
      case State::relative_slash:
        return relative_slash_state(c);
      case State::special_authority_slashes:
        return special_authority_slashes_state(c);
      case State::special_authority_ignore_slashes:
        return special_authority_ignore_slashes_state(c);
      case State::authority:
        return authority_state(c);
      case State::host:
        return host_state(c);
      case State::port:
        return port_state(c);
      case State::file:
        return file_state(c);
      case State::file_slash:
        return file_slash_state(c);
      case State::file_host:
        return file_host_state(c);
      case State::path_start:
        return path_start_state(c);
      case State::path:
        return path_state(c);
      case State::opaque_path:
        return opaque_path_state(c);
      case State::query:
        return query_state(c);
      case State::fragment:
        return fragment_state(c);
    }
    return false;
  }

  // "remaining": the input after the code point at pointer.
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next < input_.size() ? input_.substr(next) : std::string_view();
  }
  bool remaining_starts_with(char c) const {
    const auto r = remaining();
    return !r.empty() && r.front() == c;
  }
  std::string_view from_pointer() const {
    return input_.substr(std::min(static_cast<std::size_t>(pointer_), input_.size()));
  }

  // The index of the first byte at or after from that is in stops, or the input's size.
  std::ptrdiff_t find_stop(std::ptrdiff_t from, const StopSet& stops) const {
    auto i = static_cast<std::size_t>(from);
    while (i < input_.size() && !stops[static_cast<unsigned char>(input_[i])]) ++i;
    return static_cast<std::ptrdiff_t>(i);
  }

  // Consumes the run of bytes from pointer up to (not including) end: pointer is left on its
  // last byte, as if each had been read in turn.
  std::string_view take_run(std::ptrdiff_t end) {
    const auto run =
        input_.substr(static_cast<std::size_t>(pointer_), static_cast<std::size_t>(end - pointer_));
    pointer_ = end - 1;
    return run;
  }

  // Appends the run from pointer to out, percent-encoded (see append_run), and leaves pointer
  // on its last byte, as if each byte had been read in turn.
  void append_run_to(std::string& out, const RunTable& table, const EncodeSet& set) {
    const auto end = append_run(out, input_, static_cast<std::size_t>(pointer_), table, set);
    pointer_ = static_cast<std::ptrdiff_t>(end) - 1;
  }

  // The authority, host and file host states only ever append the input's own code points to
  // their buffer, so the buffer is kept as a slice of the input instead of a copy.
  void append_to_slice() {
    if (slice_start_ < 0) slice_start_ = pointer_;
  }
  std::string_view slice() const {
    if (slice_start_ < 0) return {};
    return input_.substr(static_cast<std::size_t>(slice_start_),
                         static_cast<std::size_t>(pointer_ - slice_start_));
  }
  void clear_slice() { slice_start_ = -1; }

  bool is_special_delimiter(int c) const { return special_ && c == '\\'; }

  // scheme is ASCII; it is stored lower-cased.
  void set_scheme(std::string_view scheme) {
    url_.scheme.assign(scheme);
    for (char& ch : url_.scheme) {
      if (ch >= 'A' && ch <= 'Z') ch = ascii_lower(static_cast<unsigned char>(ch));
    }
    special_ = is_special_scheme(url_.scheme);
    file_ = url_.scheme == "file";
  }

  void start_query() {
    url_.query.emplace();
    state_ = State::query;
  }
  void start_fragment() {
    url_.fragment.emplace();
    state_ = State::fragment;
  }

  // "shorten a URL's path".
  void shorten_path() {
    auto& path = url_.path;
    if (file_ && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  bool scheme_start_state(int c) {
    if (is_ascii_alpha(c)) {
      state_ = State::scheme;
      return scheme_state(c);
    }
    state_ = State::no_scheme;
    return no_scheme_state(c);
  }

  // The scheme state reads the whole scheme at once: up to the first byte that cannot be part
  // of one, which must be ":".
  bool scheme_state(int) {
    const auto start = static_cast<std::size_t>(pointer_);
    auto end = start;
    while (end < input_.size() && is_scheme_byte(static_cast<unsigned char>(input_[end]))) ++end;
    if (end < input_.size() && input_[end] == ':') {
      set_scheme(input_.substr(start, end - start));
      pointer_ = static_cast<std::ptrdiff_t>(end);
      if (file_) {
        state_ = State::file;
      } else if (special_ && base_ != nullptr && base_->scheme == url_.scheme) {
        state_ = State::special_relative_or_authority;
      } else if (special_) {
        state_ = State::special_authority_slashes;
      } else if (remaining_starts_with('/')) {
        state_ = State::path_or_authority;
        ++pointer_;
      } else {
        url_.opaque_path.emplace();
        state_ = State::opaque_path;
      }
    } else {
      // Not a scheme after all: start over from the first code point.
      state_ = State::no_scheme;
      pointer_ = -1;
    }
    return true;
  }

  bool no_scheme_state(int c) {
    if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return false;
    if (base_->has_opaque_path() && c == '#') {
      set_scheme(base_->scheme);
      url_.opaque_path = base_->opaque_path;
      url_.query = base_->query;
      start_fragment();
    } else if (base_->scheme != "file") {
      state_ = State::relative;
      return relative_state(c);
    } else {
      state_ = State::file;
      return file_state(c);
    }
    return true;
  }

  bool special_relative_or_authority_state(int c) {
    if (c == '/' && remaining_starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
      return true;
    }
    state_ = State::relative;
    return relative_state(c);
  }

  bool path_or_authority_state(int c) {
    if (c == '/') {
      state_ = State::authority;
      return true;
    }
    state_ = State::path;
    return path_state(c);
  }

  bool relative_state(int c) {
    set_scheme(base_->scheme);
    if (c == '/' || is_special_delimiter(c)) {
      state_ = State::relative_slash;
      return true;
    }
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
    url_.path = base_->path;
    url_.query = base_->query;
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      url_.query.reset();
      shorten_path();
      state_ = State::path;
      return path_state(c);
    }
    return true;
  }

  bool relative_slash_state(int c) {
    if (special_ && (c == '/' || c == '\\')) {
      state_ = State::special_authority_ignore_slashes;
    } else if (c == '/') {
      state_ = State::authority;
    } else {
      url_.username = base_->username;
      url_.password = base_->password;
      url_.host = base_->host;
      url_.port = base_->port;
      state_ = State::path;
      return path_state(c);
    }
    return true;
  }

  bool special_authority_slashes_state(int c) {
    state_ = State::special_authority_ignore_slashes;
    if (c == '/' && remaining_starts_with('/')) {
      ++pointer_;
      return true;
    }
    return special_authority_ignore_slashes_state(c);
  }

  bool special_authority_ignore_slashes_state(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::authority;
      return authority_state(c);
    }
    return true;
  }

  bool authority_state(int c) {
    // With no "@" anywhere further on there is no userinfo, and the authority is read again as
    // the host at once: one memchr instead of a look at every byte up to the authority's end.
    if (!at_sign_seen_ && slice_start_ < 0 &&
        input_.find('@', static_cast<std::size_t>(pointer_)) == std::string_view::npos) {
      state_ = State::host;
      return host_state(c);
    }
    if (c == '@') {
      // Userinfo ends at the last "@": every earlier one becomes part of it, encoded.
      if (at_sign_seen_) (password_token_seen_ ? url_.password : url_.username) += "%40";
      at_sign_seen_ = true;
      for (char ch : slice()) {
        if (ch == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        percent_encode_byte(password_token_seen_ ? url_.password : url_.username,
                            static_cast<unsigned char>(ch), kUserinfoSet);
      }
      clear_slice();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || is_special_delimiter(c)) {
      if (at_sign_seen_ && slice().empty()) return false;  // host-missing
      // Go back to the start of the buffer and read it again as the host.
      pointer_ = (slice_start_ < 0 ? pointer_ : slice_start_) - 1;
      clear_slice();
      state_ = State::host;
    } else {
      append_to_slice();
      pointer_ = find_stop(pointer_, special_ ? kSpecialAuthorityStops : kAuthorityStops) - 1;
    }
    return true;
  }

  bool host_state(int c) {
    if (c == ':' && !inside_brackets_) {
      if (slice().empty()) return false;  // host-missing
      auto host = parse_host(slice(), !special_, mapping_);
      if (!host) return false;
      url_.host = std::move(host);
      clear_slice();
      state_ = State::port;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || is_special_delimiter(c)) {
      const std::string_view buffer = slice();
      if (special_ && buffer.empty()) return false;  // host-missing
      auto host = parse_host(buffer, !special_, mapping_);
      if (!host) return false;
      url_.host = std::move(host);
      clear_slice();
      state_ = State::path_start;
      return path_start_state(c);
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      append_to_slice();
      pointer_ = find_stop(pointer_ + 1, special_ ? kSpecialHostStops : kHostStops) - 1;
    }
    return true;
  }

  bool port_state(int c) {
    if (is_ascii_digit(c)) {
      port_seen_ = true;
      // Saturate: any value past 65535 fails, however many digits follow.
      port_value_ =
          std::min<std::uint32_t>(port_value_ * 10 + static_cast<std::uint32_t>(c - '0'), 0x10000);
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || is_special_delimiter(c)) {
      if (port_seen_) {
        if (port_value_ > 65535) return false;
        const auto port = static_cast<std::uint16_t>(port_value_);
        if (default_port(url_.scheme) == port) {
          url_.port.reset();
        } else {
          url_.port = port;
        }
        port_seen_ = false;
        port_value_ = 0;
      }
      state_ = State::path_start;
      return path_start_state(c);
    } else {
      return false;
    }
    return true;
  }

  bool file_state(int c) {
    set_scheme("file");
    url_.host.emplace();
    if (c == '/' || c == '\\') {
      state_ = State::file_slash;
    } else if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      url_.path = base_->path;
      url_.query = base_->query;
      if (c == '?') {
        start_query();
      } else if (c == '#') {
        start_fragment();
      } else if (c != kEof) {
        url_.query.reset();
        if (!starts_with_windows_drive_letter(from_pointer())) {
          shorten_path();
        } else {
          url_.path.clear();
        }
        state_ = State::path;
        return path_state(c);
      }
    } else {
      state_ = State::path;
      return path_state(c);
    }
    return true;
  }

  bool file_slash_state(int c) {
    if (c == '/' || c == '\\') {
      state_ = State::file_host;
      return true;
    }
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(from_pointer()) && !base_->path.empty() &&
          is_normalized_windows_drive_letter(base_->path[0])) {
        url_.path.push_back(base_->path[0]);
      }
    }
    state_ = State::path;
    return path_state(c);
  }

  bool file_host_state(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      const std::string_view buffer = slice();
      clear_slice();
      if (is_windows_drive_letter(buffer)) {
        // "file://C:/": the drive letter is the first path segment, not a host.
        buffer_.assign(buffer);
        state_ = State::path;
        return path_state(c);
      }
      if (buffer.empty()) {
        url_.host.emplace();
      } else {
        auto host = parse_host(buffer, !special_, mapping_);
        if (!host) return false;
        if (*host == "localhost") host->clear();
        url_.host = std::move(host);
      }
      state_ = State::path_start;
      return path_start_state(c);
    } else {
      append_to_slice();
    }
    return true;
  }

  bool path_start_state(int c) {
    if (special_) {
      state_ = State::path;
      if (c != '/' && c != '\\') return path_state(c);
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::path;
      if (c != '/') return path_state(c);
    }
    return true;
  }

  // The segment list gets room for a few segments, which most paths have at most, and past
  // that for all of them at once: every remaining slash of the path may end a segment, and
  // the path's end one more. Growing it one segment at a time would move the segments again
  // and again.
  void reserve_path_segments() {
    constexpr std::size_t kFewSegments = 4;
    auto& path = url_.path;
    if (path.size() < path.capacity()) return;
    if (path.empty()) {
      path.reserve(kFewSegments);
      return;
    }
    std::size_t segments = 1;
    for (auto i = static_cast<std::size_t>(pointer_); i < input_.size(); ++i) {
      const char c = input_[i];
      if (c == '?' || c == '#') break;
      segments += c == '/' || (special_ && c == '\\');
    }
    path.reserve(path.size() + segments);
  }

  int code_point_at(std::ptrdiff_t index) const {
    return index < static_cast<std::ptrdiff_t>(input_.size())
               ? static_cast<unsigned char>(input_[static_cast<std::size_t>(index)])
               : kEof;
  }

  // The path state reads a segment at a time and goes on to the next segment itself, until
  // the path ends.
  bool path_state(int c) {
    const RunTable& run = special_ ? kSpecialPathRun : kPathRun;
    while (true) {
      const bool slash = c == '/' || is_special_delimiter(c);
      if (!(slash || c == kEof || c == '?' || c == '#')) {
        // Nearly every segment is a piece of the input as it is, and is taken from there.
        const auto from = static_cast<std::size_t>(pointer_);
        const auto end = copy_run_end(input_, from, run);
        if (buffer_.empty() && ends_run(input_, end, run)) {
          pointer_ = static_cast<std::ptrdiff_t>(end);
          c = code_point_at(pointer_);
          add_segment(input_.substr(from, end - from), c);
          if (c == '/' || is_special_delimiter(c)) {
            c = code_point_at(++pointer_);
            continue;
          }
          return path_ended(c);
        }
        pointer_ = static_cast<std::ptrdiff_t>(append_run(buffer_, input_, from, run, kPathSet));
        c = code_point_at(pointer_);
        continue;
      }
      add_segment_from_buffer(c);
      if (!slash) return path_ended(c);
      c = code_point_at(++pointer_);
    }
  }

  // The buffer as the segment that c (a slash, "?", "#" or the end) ends.
  void add_segment_from_buffer(int c) {
    add_segment(std::move(buffer_), c);
    buffer_.clear();
  }

  // A segment of the path, ended by c. Segment is a string_view or, to be moved in, a string.
  template <class Segment>
  void add_segment(Segment&& segment, int c) {
    const bool slash = c == '/' || is_special_delimiter(c);
    if (is_double_dot_segment(segment)) {
      shorten_path();
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(segment)) {
      if (!slash) url_.path.emplace_back();
    } else {
      reserve_path_segments();
      url_.path.emplace_back(std::forward<Segment>(segment));
      // The Windows drive letter quirk, on every platform.
      if (file_ && url_.path.size() == 1 && is_windows_drive_letter(url_.path[0])) {
        url_.path[0][1] = ':';
      }
    }
  }

  // c ended the path: "?", "#" or the end.
  bool path_ended(int c) {
    if (c == '?') start_query();
    if (c == '#') start_fragment();
    return true;
  }

  bool opaque_path_state(int c) {
    if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c == ' ') {
      // A space before "?" or "#" is encoded so that it survives a round trip.
      const auto r = remaining();
      const bool before_query_or_fragment = !r.empty() && (r.front() == '?' || r.front() == '#');
      *url_.opaque_path += before_query_or_fragment ? "%20" : " ";
    } else if (c != kEof) {
      append_run_to(*url_.opaque_path, kOpaquePathRun, kC0ControlSet);
    }
    return true;
  }

  bool query_state(int c) {
    if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      if (special_) {
        append_run_to(*url_.query, kSpecialQueryRun, kSpecialQuerySet);
      } else {
        append_run_to(*url_.query, kQueryRun, kQuerySet);
      }
    }
    return true;
  }

  bool fragment_state(int c) {
    if (c != kEof) {
      percent_encode_append(*url_.fragment, take_run(static_cast<std::ptrdiff_t>(input_.size())),
                            kFragmentSet);
    }
    return true;
  }

  const std::string_view input_;
  const Url* const base_;
  const DomainMapping mapping_;
  Url& url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  bool special_ = false;
  bool file_ = false;  // the scheme is "file"
  std::string buffer_;
  std::ptrdiff_t slice_start_ = -1;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  bool port_seen_ = false;
  std::uint32_t port_value_ = 0;
};

}  // namespace

namespace detail {

std::optional<Url> parse_with_domain_mapping(std::string_view input, const Url* base,
                                             DomainMapping mapping, Route route) {
  const CleanInput clean = clean_input(input);
  // Built in place in the result, which is not moved again.
  std::optional<Url> url(std::in_place);
  if (route == Route::short_route_first) {
    if (read_common_shape(clean.text(), mapping, *url)) return url;
    url.emplace();  // a fresh record for the state machine
  }
  if (!BasicUrlParser(clean.text(), base, mapping, *url).run()) url.reset();
  return url;
}

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base) {
  return parse_with_domain_mapping(input, base, DomainMapping::ascii_shortcut);
}

std::optional<Url> parse(std::string_view input, std::string_view base) {
  const auto base_url = parse(base);
  if (!base_url) return std::nullopt;
  return parse(input, &*base_url);
}

}  // namespace vorna::url
