#include "url/percent_encode.h"

namespace vorna::url::detail {

void percent_encode_append(std::string& out, std::string_view input, const EncodeSet& set) {
  // A fresh component gets room for the bytes as they are; only encoding makes it grow.
  if (out.empty()) out.reserve(input.size());
  // Runs of bytes that stay as they are are copied in one go.
  std::size_t i = 0;
  while (i < input.size()) {
    std::size_t run_end = i;
    while (run_end < input.size() && !set[static_cast<unsigned char>(input[run_end])]) ++run_end;
    out.append(input.data() + i, run_end - i);
    if (run_end == input.size()) break;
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
      i += 2;
    } else {
      output.push_back(static_cast<char>(c));
    }
  }
  return output;
}

}  // namespace vorna::url::detail
