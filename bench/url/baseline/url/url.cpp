// The basic URL parser of the WHATWG URL Standard,
// without the state override used by the API's setters. The input is UTF-8; the parser walks
// it byte by byte, which is exact because every character the states look at is ASCII and
// every percent-encode set encodes all bytes of a non-ASCII code point.
#include "bench/url/baseline/url/url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "bench/url/baseline/url/host.h"
#include "bench/url/baseline/url/input.h"
#include "bench/url/baseline/url/parse_with_mapping.h"
#include "bench/url/baseline/url/percent_encode.h"
#include "bench/url/baseline/url/scheme.h"

namespace baseline::url {
namespace {

using namespace detail;

// Parses a URL string, optionally against a base URL, with a state machine. The parse functions
// clean the input and hand it to a BasicUrlParser, whose run() feeds one byte, or kEof once the
// input is used up, to step() for the current state. A state fills in url_, picks the next state
// and may move pointer_: one step back makes the next state read the same byte again. A state that
// returns false ends the parse with no URL. kEof lies outside the byte range 0 to 255, so no input
// byte can be mistaken for it.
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

// Setting bit 0x20 folds upper case onto lower case, so 'A' (0x41) is tested as 'a' (0x61). kEof
// and negative char values stay negative and fail the test.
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

bool is_percent_2e(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || is_percent_2e(s);
}

// The length picks the spelling to test: 2 for "..", 4 for one encoded dot as in ".%2e" or "%2E.",
// 6 for "%2e%2e".
bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_percent_2e(s.substr(1))) ||
             (is_percent_2e(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_percent_2e(s.substr(0, 3)) && is_percent_2e(s.substr(3));
    default:
      return false;
  }
}

// Bytes that end a run of ordinary code points in a state. Between them a state only appends,
// so a whole run is handled at once; the result is the same as one code point at a time.
using StopSet = std::array<bool, 256>;

constexpr StopSet make_stops(std::string_view bytes) {
  StopSet set{};
  for (char c : bytes) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// A byte that its state must react to has to be in the set, or a run would swallow it without the
// state seeing it. The special variants add the backslash, which is a delimiter only for special
// schemes.
constexpr StopSet kAuthorityStops = make_stops("@/?#");
constexpr StopSet kSpecialAuthorityStops = make_stops("@/?#\\");
constexpr StopSet kHostStops = make_stops(":[]/?#");
constexpr StopSet kSpecialHostStops = make_stops(":[]/?#\\");
constexpr StopSet kPathStops = make_stops("/?#");
constexpr StopSet kSpecialPathStops = make_stops("/?#\\");
constexpr StopSet kOpaquePathStops = make_stops("?# ");

// Good for one parse: run() moves url_ out and the flags are not reset. The input text and the
// base are not copied, so both must outlive the run.
class BasicUrlParser {
 public:
  BasicUrlParser(std::string_view input, const Url* base, DomainMapping mapping)
      : input_(input), base_(base), mapping_(mapping) {}

  std::optional<Url> run() {
    const auto size = static_cast<std::ptrdiff_t>(input_.size());
    for (pointer_ = 0;; ++pointer_) {
      const int c = pointer_ < size ? static_cast<unsigned char>(input_[pointer_]) : kEof;
      if (!step(c)) return std::nullopt;
      if (pointer_ >= size) break;
    }
    return std::move(url_);
  }

 private:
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
    // run() adds one after the step, so the next byte read is the one at end. Callers pass an end
    // beyond pointer_; an equal one would step back and read the same byte again.
    pointer_ = end - 1;
    return run;
  }

  // The authority, host and file host states only ever append the input's own code points to
  // their buffer, so the buffer is kept as a slice of the input instead of a copy.
  void append_to_slice() {
    // Only the first byte of a token sets the start. slice() then runs up to but not including
    // pointer_, so it has to be read before pointer_ moves off the delimiter.
    if (slice_start_ < 0) slice_start_ = pointer_;
  }
  std::string_view slice() const {
    if (slice_start_ < 0) return {};
    return input_.substr(static_cast<std::size_t>(slice_start_),
                         static_cast<std::size_t>(pointer_ - slice_start_));
  }
  void clear_slice() { slice_start_ = -1; }

  bool is_special_delimiter(int c) const { return special_ && c == '\\'; }

  // Scheme changes go through here so that special_ stays in step with url_.scheme; the states
  // rely on special_ to choose delimiters and encode sets.
  void set_scheme(std::string scheme) {
    url_.scheme = std::move(scheme);
    special_ = is_special_scheme(url_.scheme);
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
    if (url_.scheme == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0])) {
      return;
    }
    if (!path.empty()) path.pop_back();
  }

  bool scheme_start_state(int c) {
    if (is_ascii_alpha(c)) {
      buffer_.push_back(ascii_lower(c));
      state_ = State::scheme;
    } else {
      state_ = State::no_scheme;
      --pointer_;
    }
    return true;
  }

  // Collects the scheme in lower case until ":", then branches on it: file has its own states, a
  // special scheme equal to the base's may turn out relative, other special schemes go on to an
  // authority, and the rest depend on whether a "/" follows.
  bool scheme_state(int c) {
    if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
      buffer_.push_back(ascii_lower(c));
    } else if (c == ':') {
      set_scheme(std::move(buffer_));
      buffer_.clear();
      if (url_.scheme == "file") {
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
      buffer_.clear();
      state_ = State::no_scheme;
      pointer_ = -1;
    }
    return true;
  }

  // An input without a scheme needs a base, and a base with an opaque path accepts only a
  // fragment: "#y" against "mailto:x" gives "mailto:x#y", while "y" fails.
  bool no_scheme_state(int c) {
    if (base_ == nullptr || (base_->has_opaque_path() && c != '#')) return false;
    if (base_->has_opaque_path() && c == '#') {
      set_scheme(base_->scheme);
      url_.opaque_path = base_->opaque_path;
      url_.query = base_->query;
      start_fragment();
    } else if (base_->scheme != "file") {
      state_ = State::relative;
      --pointer_;
    } else {
      state_ = State::file;
      --pointer_;
    }
    return true;
  }

  bool special_relative_or_authority_state(int c) {
    if (c == '/' && remaining_starts_with('/')) {
      state_ = State::special_authority_ignore_slashes;
      ++pointer_;
    } else {
      state_ = State::relative;
      --pointer_;
    }
    return true;
  }

  bool path_or_authority_state(int c) {
    if (c == '/') {
      state_ = State::authority;
    } else {
      state_ = State::path;
      --pointer_;
    }
    return true;
  }

  // Unless a slash comes first, copies the base's parts and then drops what the input replaces. An
  // empty input drops nothing and gives the base without its fragment; "?" and "#" keep the path,
  // and other input removes the query and the last path segment.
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
      --pointer_;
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
      --pointer_;
    }
    return true;
  }

  bool special_authority_slashes_state(int c) {
    state_ = State::special_authority_ignore_slashes;
    if (c == '/' && remaining_starts_with('/')) {
      ++pointer_;
    } else {
      --pointer_;
    }
    return true;
  }

  bool special_authority_ignore_slashes_state(int c) {
    if (c != '/' && c != '\\') {
      state_ = State::authority;
      --pointer_;
    }
    return true;
  }

  bool authority_state(int c) {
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

  // Ends the host at a delimiter, or at a ":" outside brackets, so the colons in "[::1]:80" before
  // the "]" stay in the host. An empty host before ":" fails for any scheme; before another
  // delimiter it is rejected here only when the scheme is special.
  bool host_state(int c) {
    if (c == ':' && !inside_brackets_) {
      if (slice().empty()) return false;  // host-missing
      auto host = parse_host(slice(), !special_, mapping_);
      if (!host) return false;
      url_.host = std::move(host);
      clear_slice();
      state_ = State::port;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || is_special_delimiter(c)) {
      // The slice is taken first because it ends at pointer_; the step back then lets
      // path_start_state read the delimiter.
      const std::string_view buffer = slice();
      --pointer_;
      if (special_ && buffer.empty()) return false;  // host-missing
      auto host = parse_host(buffer, !special_, mapping_);
      if (!host) return false;
      url_.host = std::move(host);
      clear_slice();
      state_ = State::path_start;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      append_to_slice();
      // The search starts one byte further on because c may itself be a stop, such as "[";
      // starting at c would leave pointer_ behind it and repeat the byte.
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
      --pointer_;
    } else {
      return false;
    }
    return true;
  }

  // The host starts out present but empty, which makes the serializer write "//". With a file
  // base, its host, path and query are then taken over unless a slash comes first.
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
        --pointer_;
      }
    } else {
      state_ = State::path;
      --pointer_;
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
    --pointer_;
    return true;
  }

  bool file_host_state(int c) {
    if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
      const std::string_view buffer = slice();
      --pointer_;
      clear_slice();
      if (is_windows_drive_letter(buffer)) {
        // "file://C:/": the drive letter is the first path segment, not a host.
        buffer_.assign(buffer);
        // buffer_ is left filled and the delimiter is read again, so path_state pushes the drive
        // letter as a segment.
        state_ = State::path;
      } else if (buffer.empty()) {
        url_.host.emplace();
        state_ = State::path_start;
      } else {
        auto host = parse_host(buffer, !special_, mapping_);
        if (!host) return false;
        if (*host == "localhost") host->clear();
        url_.host = std::move(host);
        state_ = State::path_start;
      }
    } else {
      append_to_slice();
    }
    return true;
  }

  bool path_start_state(int c) {
    if (special_) {
      state_ = State::path;
      if (c != '/' && c != '\\') --pointer_;
    } else if (c == '?') {
      start_query();
    } else if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      state_ = State::path;
      if (c != '/') --pointer_;
    }
    return true;
  }

  // A path of very many segments gets its room once (every remaining slash may end one), so
  // the segment list is not copied again and again as it grows.
  void reserve_path_segments() {
    auto& path = url_.path;
    if (path.size() < 1024 || path.size() < path.capacity()) return;
    const auto rest = input_.substr(static_cast<std::size_t>(pointer_));
    std::size_t stops = 0;
    for (const char c : rest) stops += c == '/' || (special_ && c == '\\');
    // Each delimiter from pointer_ on can end one segment; the extra place is for the last one,
    // which ends at "?", "#" or the end of the input.
    path.reserve(path.size() + stops + 1);
  }

  // Gathers one encoded segment in buffer_ and settles it at the delimiter that ends it. ".."
  // removes the segment before it and "." adds nothing, but when no slash follows, an empty
  // segment is pushed to keep the trailing slash: "/a/b/.." becomes "/a/", not "/a".
  bool path_state(int c) {
    const bool slash = c == '/' || is_special_delimiter(c);
    if (!(slash || c == kEof || c == '?' || c == '#')) {
      const auto end = find_stop(pointer_, special_ ? kSpecialPathStops : kPathStops);
      percent_encode_append(buffer_, take_run(end), kPathSet);
      return true;
    }
    if (is_double_dot_segment(buffer_)) {
      shorten_path();
      if (!slash) url_.path.emplace_back();
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path.emplace_back();
    } else {
      // The Windows drive letter quirk, on every platform.
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      reserve_path_segments();
      url_.path.push_back(std::move(buffer_));
    }
    // The push above may have moved from buffer_, which leaves its content unspecified; clearing
    // it gives the next segment an empty start.
    buffer_.clear();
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
      // Only the byte right after the space counts, so in "a  ?q" the first space stays and the
      // second becomes "%20".
      const bool before_query_or_fragment = !r.empty() && (r.front() == '?' || r.front() == '#');
      *url_.opaque_path += before_query_or_fragment ? "%20" : " ";
    } else if (c != kEof) {
      percent_encode_append(*url_.opaque_path, take_run(find_stop(pointer_, kOpaquePathStops)),
                            kC0ControlSet);
    }
    return true;
  }

  bool query_state(int c) {
    if (c == '#') {
      start_fragment();
    } else if (c != kEof) {
      const auto hash = input_.find('#', static_cast<std::size_t>(pointer_));
      const auto end = hash == std::string_view::npos ? input_.size() : hash;
      percent_encode_append(*url_.query, take_run(static_cast<std::ptrdiff_t>(end)),
                            special_ ? kSpecialQuerySet : kQuerySet);
    }
    return true;
  }

  bool fragment_state(int c) {
    if (c != kEof) {
      // Nothing ends a fragment, so the rest of the input, further "#" bytes included, is one run.
      percent_encode_append(*url_.fragment, take_run(static_cast<std::ptrdiff_t>(input_.size())),
                            kFragmentSet);
    }
    return true;
  }

  const std::string_view input_;
  const Url* const base_;
  const DomainMapping mapping_;
  Url url_;
  State state_ = State::scheme_start;
  std::ptrdiff_t pointer_ = 0;
  bool special_ = false;
  // Shared by the scheme and path states. scheme_state empties it before leaving, because
  // path_state takes what it finds here as the start of its first segment; file_host_state uses
  // that to hand over a drive letter.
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
                                             DomainMapping mapping) {
  // Held in a local because the parser keeps only a view of the text.
  const CleanInput clean = clean_input(input);
  return BasicUrlParser(clean.text(), base, mapping).run();
}

}  // namespace detail

std::optional<Url> parse(std::string_view input, const Url* base) {
  return parse_with_domain_mapping(input, base, DomainMapping::ascii_shortcut);
}

// A base that does not parse fails the whole call, even when the input is absolute.
std::optional<Url> parse(std::string_view input, std::string_view base) {
  const auto base_url = parse(base);
  if (!base_url) return std::nullopt;
  return parse(input, &*base_url);
}

}  // namespace baseline::url
