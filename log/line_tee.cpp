/*
 * Passes every written character to the wrapped stream first, then gathers it until a line feed
 * hands the finished line, without that line feed, to the callback.
 */
#include "log/line_tee.h"

#include <utility>

namespace vorna::log {

LineTee::LineTee(std::ostream& out, std::function<void(std::string_view line)> line)
    : std::ostream(nullptr), buffer_(out, std::move(line)) {
  // Setting the buffer here also clears the bad state that the null buffer left.
  rdbuf(&buffer_);
}

LineTee::Buffer::int_type LineTee::Buffer::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  const char one = traits_type::to_char_type(c);
  out_.write(&one, 1);
  take(std::string_view(&one, 1));
  return c;
}

std::streamsize LineTee::Buffer::xsputn(const char* text, std::streamsize count) {
  out_.write(text, count);
  take(std::string_view(text, static_cast<std::size_t>(count)));
  return count;
}

int LineTee::Buffer::sync() {
  out_.flush();
  return 0;
}

void LineTee::Buffer::take(std::string_view text) {
  for (char c : text) {
    if (c != '\n') {
      pending_.push_back(c);
      continue;
    }
    // Text after the last line feed stays in pending_; sync() does not hand it over.
    if (line_) line_(pending_);
    pending_.clear();
  }
}

}  // namespace vorna::log
