/*
 * Supplies the log's folder, clock and append-only file through POSIX calls. The descriptor is
 * kept in handle_ as an intptr_t, narrowed back to int for each call and closed by the destructor,
 * so a LogFile exists only around a descriptor that opened.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "log/log_file.h"

namespace vorna::log {

std::optional<std::filesystem::path> log_folder(std::string_view identifier) {
  const std::filesystem::path name{std::string(identifier)};
  // Relative values are not allowed by the XDG base-directory rules and are ignored.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
    return std::filesystem::path(state) / name;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    return std::filesystem::path(home) / ".local" / "state" / name;
  }
  return std::nullopt;
}

LocalTime local_now() {
  timeval now{};
  ::gettimeofday(&now, nullptr);
  std::tm parts{};
  const std::time_t seconds = now.tv_sec;
  ::localtime_r(&seconds, &parts);
  LocalTime time;
  // tm_year counts from 1900 and tm_mon from 0.
  time.year = parts.tm_year + 1900;
  time.month = parts.tm_mon + 1;
  time.day = parts.tm_mday;
  time.hour = parts.tm_hour;
  time.minute = parts.tm_min;
  time.second = parts.tm_sec;
  time.millisecond = static_cast<int>(now.tv_usec / 1000);
  // tm_gmtoff is in seconds east of UTC: 25200 gives 420, -12600 gives -210.
  time.utc_offset_minutes = static_cast<int>(parts.tm_gmtoff / 60);
  return time;
}

std::unique_ptr<LogFile> LogFile::open_append(const std::filesystem::path& file) {
  // Mode 0600 applies only when the file is created; an existing file keeps its own.
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return nullptr;
  return std::unique_ptr<LogFile>(new LogFile(fd));
}

LogFile::~LogFile() {
  ::close(static_cast<int>(handle_));
}

void LogFile::append(std::string_view text) const {
  // One write: with O_APPEND the kernel puts it at the end as a whole, whatever another copy
  // appends at the same moment.
  ssize_t written;
  // Only a write interrupted before any byte went out is repeated, so no text is written twice.
  do {
    written = ::write(static_cast<int>(handle_), text.data(), text.size());
  } while (written < 0 && errno == EINTR);
}

std::optional<std::uintmax_t> LogFile::size() const {
  struct stat info {};
  if (::fstat(static_cast<int>(handle_), &info) != 0) return std::nullopt;
  return static_cast<std::uintmax_t>(info.st_size);
}

}  // namespace vorna::log
