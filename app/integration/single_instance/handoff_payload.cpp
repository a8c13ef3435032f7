/*
 * Joins the directory and arguments into one bar-separated text and splits such a text again. The
 * reader cuts at the NUL before it repairs the UTF-8, so fields that follow the payload never
 * reach the arguments.
 */
#include "app/integration/single_instance/handoff_payload.h"

#include "base/utf8.h"

#include <cstring>

namespace vorna::integration {

std::string build_handoff_payload(std::string_view cwd, const std::vector<std::string>& args) {
  // A directory that is not UTF-8 is sent empty, since a repaired path would name another place.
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
      // Even empty text yields one piece, so front() below is valid. "/home|app||x" gives
      // directory "/home" and arguments "app", "" and "x".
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
