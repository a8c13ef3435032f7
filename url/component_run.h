// Appending a run of a component's code points, percent-encoded, in one look at each byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "url/percent_encode.h"

namespace vorna::url::detail {

// What a state does with each byte of its component: copy it, percent-encode it, or stop
// there because the byte ends the run (a delimiter the state looks at itself).
enum class RunByte : std::uint8_t { copy, encode, end };
using RunTable = std::array<RunByte, 256>;

constexpr RunTable make_run_table(std::string_view ends, const EncodeSet& set) {
  RunTable table{};
  for (int c = 0; c < 256; ++c) table[c] = set[c] ? RunByte::encode : RunByte::copy;
  for (char c : ends) table[static_cast<unsigned char>(c)] = RunByte::end;
  return table;
}

// Appends input[from, end) to out, percent-encoded with set, where end is the first byte at
// or after from that table ends the run with (or the input's size); returns end. The bytes
// that need no encoding, nearly always all of them, are copied in one piece.
inline std::size_t append_run(std::string& out, std::string_view input, std::size_t from,
                              const RunTable& table, const EncodeSet& set) {
  const auto at = [&](std::size_t i) { return table[static_cast<unsigned char>(input[i])]; };
  std::size_t end = from;
  while (end < input.size() && at(end) == RunByte::copy) ++end;
  if (end == input.size() || at(end) == RunByte::end) {
    out.append(input.data() + from, end - from);
    return end;
  }
  while (end < input.size() && at(end) != RunByte::end) ++end;
  percent_encode_append(out, input.substr(from, end - from), set);
  return end;
}

}  // namespace vorna::url::detail
