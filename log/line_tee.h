// An output stream that passes everything to another stream unchanged and hands each complete
// line to a second place as well: the program's standard-error reports reach the support log
// without the code that writes them knowing of it. One thread at a time.
#pragma once

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

namespace vorna::log {

class LineTee final : public std::ostream {
 public:
  LineTee(std::ostream& out, std::function<void(std::string_view line)> line);
  LineTee(const LineTee&) = delete;
  LineTee& operator=(const LineTee&) = delete;

 private:
  class Buffer final : public std::streambuf {
   public:
    Buffer(std::ostream& out, std::function<void(std::string_view)> line)
        : out_(out), line_(std::move(line)) {}

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

   private:
    void take(std::string_view text);
    std::ostream& out_;
    std::function<void(std::string_view)> line_;
    std::string pending_;
  };
  Buffer buffer_;
};

}  // namespace vorna::log
