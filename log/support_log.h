// The support log: a small file beside the program's data that keeps what the program said
// outside a dialog, for support to read when a customer calls. Opening or writing it never
// fails the program: a log that cannot be opened or written simply stays empty.
//
// Each write is one append to a file opened for appending only, so the lines of two copies
// running at once never mix inside a line. The object holds no state that changes after
// open() and roll(), so it may be written from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vorna::log {

// Past this size at the start of the first copy the file becomes "vorna.log.1".
inline constexpr std::uintmax_t ROLL_SIZE = 1024 * 1024;
inline constexpr std::string_view LOG_FILE_NAME = "vorna.log";

class LogFile;  // the platform's open file (log_file.h)

// Where the program with this identifier keeps its log; nothing when no folder can be named.
std::optional<std::filesystem::path> log_path(std::string_view identifier);

class SupportLog {
 public:
  // A log that writes nowhere.
  SupportLog();
  ~SupportLog();
  SupportLog(SupportLog&&) noexcept;
  SupportLog& operator=(SupportLog&&) noexcept;

  // The log of the program with this identifier in the user's state folder (created when
  // missing); an unusable folder or file gives a log that writes nowhere.
  static SupportLog open(std::string_view identifier);
  // The same on a given file (tests).
  static SupportLog open_file(std::filesystem::path file);

  // Only the copy that won the single-instance check calls this, at its start: a file past
  // ROLL_SIZE becomes "<name>.1" (replacing an older one) and a new file begins.
  void roll();

  // Writes each line of `text` with the local time in front and its addresses reduced.
  void write(std::string_view text) const;

  // Where the log is (empty when the folder could not be named).
  const std::filesystem::path& path() const { return path_; }
  bool is_open() const { return file_ != nullptr; }

 private:
  std::filesystem::path path_;
  std::unique_ptr<LogFile> file_;
};

}  // namespace vorna::log
