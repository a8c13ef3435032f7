/*
 * Builds the encode sets as 256-entry lookup tables at compile time, mostly by extending one set
 * into the next, and applies them to strings. Encoding is driven wholly by the set the caller
 * passes, while decoding needs no set. Because sets build on each other, a character added to one
 * also reaches those derived from it.
 */
#include "bench/url/baseline/url/percent_encode.h"

#include <initializer_list>

namespace baseline::url::detail {
namespace {

// Adding a byte already in from does no harm, as with '^', which kUserinfo repeats from kPath.
constexpr EncodeSet make_set(const EncodeSet& from, std::initializer_list<unsigned char> extra) {
  EncodeSet set = from;
  for (unsigned char c : extra) set[c] = true;
  return set;
}

constexpr EncodeSet make_c0_control_set() {
  EncodeSet set{};
  for (int c = 0; c < 256; ++c) set[c] = c <= 0x1F || c > 0x7E;
  return set;
}

constexpr EncodeSet kC0 = make_c0_control_set();
constexpr EncodeSet kFragment = make_set(kC0, {' ', '"', '<', '>', '`'});
// Starts from kC0 rather than kFragment, so '`' stays unencoded in queries.
constexpr EncodeSet kQuery = make_set(kC0, {' ', '"', '#', '<', '>'});
constexpr EncodeSet kSpecialQuery = make_set(kQuery, {'\''});
constexpr EncodeSet kPath = make_set(kQuery, {'?', '^', '`', '{', '}'});
constexpr EncodeSet kUserinfo =
    make_set(kPath, {'/', ':', ';', '=', '@', '[', '\\', ']', '^', '|'});
// First set in the chain to hold '%'. The earlier ones leave existing escapes alone, whereas this
// one turns "%20" into "%2520".
constexpr EncodeSet kComponent = make_set(kUserinfo, {'$', '%', '&', '+', ','});
constexpr EncodeSet kFormUrlencoded = make_set(kComponent, {'!', '\'', '(', ')', '~'});

}  // namespace

const EncodeSet kC0ControlSet = kC0;
const EncodeSet kFragmentSet = kFragment;
const EncodeSet kQuerySet = kQuery;
const EncodeSet kSpecialQuerySet = kSpecialQuery;
const EncodeSet kPathSet = kPath;
const EncodeSet kUserinfoSet = kUserinfo;
const EncodeSet kComponentSet = kComponent;
const EncodeSet kFormUrlencodedSet = kFormUrlencoded;

void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set) {
  // Runs of bytes that stay as they are are copied in one go.
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t run_end = i;
    while (run_end < input.size() && !set[static_cast<unsigned char>(input[run_end])]) ++run_end;
    out.append(input.data() + i, run_end - i);
    if (run_end == input.size()) break;
    // This byte ended the run because it is in the set, so it becomes three characters: "a b" with
    // kPath gives "a%20b".
    percent_encode_byte(out, static_cast<unsigned char>(input[run_end]), set);
    i = run_end + 1;
  }
}

std::string percent_decode(std::string_view input) {
  std::string output;
  output.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    const auto c = static_cast<unsigned char>(input[i]);
    if (c == '%' && i + 2 < input.size() && is_ascii_hex_digit(input[i + 1]) &&
        is_ascii_hex_digit(input[i + 2])) {
      output.push_back(static_cast<char>(hex_value(input[i + 1]) * 16 + hex_value(input[i + 2])));
      // Skips the two digits, and the decoded byte is not examined again: "%2541" becomes "%41",
      // not "A".
      i += 2;
    } else {
      output.push_back(static_cast<char>(c));
    }
  }
  return output;
}

}  // namespace baseline::url::detail
