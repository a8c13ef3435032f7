// A private desktop for launch tests: XDG folders in a temporary directory with a recording
// handler made the default for web, mail, phone, messenger, folder and text targets.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vorna::testing {

class DesktopSandbox {
 public:
  // Points XDG_DATA_HOME / XDG_CONFIG_HOME at a fresh directory. Call before the first GIO use
  // in the process: GIO reads the desktop files once.
  DesktopSandbox();
  ~DesktopSandbox();
  DesktopSandbox(const DesktopSandbox&) = delete;
  DesktopSandbox& operator=(const DesktopSandbox&) = delete;

  // The one sandbox of a test process, made on first use.
  static DesktopSandbox& shared();

  const std::string& root() const { return root_; }
  // A program that records its arguments (one per line) in program_log().
  const std::string& recording_program() const { return recording_program_; }
  std::string program_log() const { return root_ + "/program.log"; }
  std::string handler_log() const { return root_ + "/handler.log"; }

  // Waits until the log holds `line` (handlers run asynchronously); false if it never came.
  static bool wait_for_line(const std::string& log, const std::string& line,
                            std::chrono::milliseconds limit = std::chrono::seconds(20));
  static std::vector<std::string> read_lines(const std::string& log);

 private:
  std::string root_;
  std::string recording_program_;
};

}  // namespace vorna::testing
