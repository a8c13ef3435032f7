// What the support log needs from the platform: its folder, the local time, and a file that
// takes whole appends and may be shared with another copy of the program.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "log/log_line.h"

namespace vorna::log {

// "$XDG_STATE_HOME/<identifier>" (~/.local/state/… when unset, empty or relative) on Linux,
// "%LOCALAPPDATA%\<identifier>" on Windows; nothing when no such folder can be named.
std::optional<std::filesystem::path> log_folder(std::string_view identifier);

LocalTime local_now();

class LogFile {
 public:
  // Opened for appending only (creating it), shared for reading, writing and deleting with
  // other copies; nothing when it cannot be opened.
  static std::unique_ptr<LogFile> open_append(const std::filesystem::path& file);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // One append of the whole text; failures are dropped.
  void append(std::string_view text) const;
  // The file's current size, nothing when unknown.
  std::optional<std::uintmax_t> size() const;

 private:
  explicit LogFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace vorna::log
