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

// The runs of the path, opaque path and query states (special: of a special URL), which end at
// the delimiters those states look at.
inline constexpr RunTable kPathRun = make_run_table("/?#", kPathSet);
inline constexpr RunTable kSpecialPathRun = make_run_table("/?#\\", kPathSet);
inline constexpr RunTable kOpaquePathRun = make_run_table("?# ", kC0ControlSet);
inline constexpr RunTable kQueryRun = make_run_table("#", kQuerySet);
inline constexpr RunTable kSpecialQueryRun = make_run_table("#", kSpecialQuerySet);

// The first byte at or after from that is not simply copied, or the input's size.
inline std::size_t copy_run_end(std::string_view input, std::size_t from, const RunTable& table) {
  while (from < input.size() && table[static_cast<unsigned char>(input[from])] == RunByte::copy) {
    ++from;
  }
  return from;
}

// Whether the run ends at index: the input ends there or table ends the run with its byte.
inline bool ends_run(std::string_view input, std::size_t index, const RunTable& table) {
  return index == input.size() || table[static_cast<unsigned char>(input[index])] == RunByte::end;
}

// Appends input[from, end) to out, percent-encoded with set, where end is the first byte at
// or after from that table ends the run with (or the input's size); returns end. The bytes
// that need no encoding, nearly always all of them, are copied in one piece.
inline std::size_t append_run(std::string& out, std::string_view input, std::size_t from,
                              const RunTable& table, const EncodeSet& set) {
  std::size_t end = copy_run_end(input, from, table);
  if (ends_run(input, end, table)) {
    out.append(input.data() + from, end - from);
    return end;
  }
  while (!ends_run(input, end, table)) ++end;
  percent_encode_append(out, input.substr(from, end - from), set);
  return end;
}

}  // namespace vorna::url::detail
