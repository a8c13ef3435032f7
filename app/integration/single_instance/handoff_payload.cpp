#include "app/integration/single_instance/handoff_payload.h"

#include <cstring>

namespace vorna::integration {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence at the start of `s`, or 0 with `bad` set to the number of
// bytes that form one maximal invalid subsequence (Unicode 15, table 3-7).
std::size_t decode_one(std::string_view s, std::size_t& bad) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  bad = 1;
  if (b0 < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  for (std::size_t i = 1; i <= need; ++i) {
    if (i >= s.size()) return 0;
    const unsigned char b = byte(i);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return 0;
    bad = i + 1;
  }
  return need + 1;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = decode_one(bytes.substr(at), bad);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

std::string to_valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = decode_one(bytes.substr(at), bad);
    if (n == 0) {
      out += REPLACEMENT;
      at += bad;
    } else {
      out.append(bytes.substr(at, n));
      at += n;
    }
  }
  return out;
}

std::string build_handoff_payload(std::string_view cwd, const std::vector<std::string>& args) {
  std::string payload = is_valid_utf8(cwd) ? std::string(cwd) : std::string();
  payload += '|';
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i > 0) payload += '|';
    payload += to_valid_utf8(args[i]);
  }
  payload += '\0';
  return payload;
}

HandoffMessage parse_handoff_payload(const void* data, std::size_t size) {
  std::string_view bytes;
  if (data != nullptr && size > 0) {
    const char* begin = static_cast<const char*>(data);
    const void* nul = std::memchr(begin, '\0', size);
    bytes = std::string_view(begin, nul ? static_cast<const char*>(nul) - begin : size);
  }
  const std::string text = to_valid_utf8(bytes);

  HandoffMessage message;
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  message.cwd = std::move(pieces.front());
  message.args.assign(std::make_move_iterator(pieces.begin() + 1),
                      std::make_move_iterator(pieces.end()));
  return message;
}

}  // namespace vorna::integration
