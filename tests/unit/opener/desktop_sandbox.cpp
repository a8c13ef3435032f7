/*
 * Builds a throwaway desktop in a temporary directory and points the process environment at it, so
 * that launches made by tests end in shell scripts that append their arguments to log files. A
 * global test environment creates the shared instance before the first test runs. The constructor
 * writes the scripts, the desktop entry and the defaults list first and sets the variables last.
 * Tests then launch something and poll the matching log, because the launched process writes it in
 * its own time.
 */
#include "desktop_sandbox.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace vorna::testing {
namespace {

namespace fs = std::filesystem;

// Creates the parents first, since an ofstream makes no directories. The temporary stream closes
// at the end of its statement, so the text is on disk before the mode changes.
void write_file(const fs::path& path, const std::string& text, bool executable = false) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
  if (executable) ::chmod(path.c_str(), 0755);
}

// The quoted "$@" keeps an argument with blanks in one piece, and printf '%s\n' writes it without
// reading escapes or options in it. Lines are appended, so a log gathers the launches of the whole
// process.
std::string recorder_script(const std::string& log) {
  return "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" + log + "'; done\n";
}

// GIO reads the desktop's handlers once, at its first use: the sandbox exists before any test.
class SandboxFirst : public ::testing::Environment {
 public:
  void SetUp() override { DesktopSandbox::shared(); }
};
// Registered during static initialisation, ahead of RUN_ALL_TESTS. GoogleTest owns the object and
// deletes it.
const auto* const sandbox_first = ::testing::AddGlobalTestEnvironment(new SandboxFirst);

}  // namespace

DesktopSandbox::DesktopSandbox() {
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/vorna-desktop-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  const fs::path root(root_);

  write_file(root / "bin/handler", recorder_script(handler_log()), true);
  recording_program_ = (root / "bin/record-args").string();
  write_file(recording_program_, recorder_script(program_log()), true);

  write_file(root / "data/applications/vorna-test-handler.desktop",
             "[Desktop Entry]\nType=Application\nName=Recording handler\nExec=" + root_ +
                 "/bin/handler %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                 "x-scheme-handler/mailto;x-scheme-handler/tel;x-scheme-handler/whatsapp;"
                 "x-scheme-handler/tg;inode/directory;text/plain;\nNoDisplay=true\n");
  // Names the same eight types as the MimeType list of the desktop entry above; keep the two in
  // step.
  std::string defaults = "[Default Applications]\n";
  for (const char* type :
       {"x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
        "x-scheme-handler/tel", "x-scheme-handler/whatsapp", "x-scheme-handler/tg",
        "inode/directory", "text/plain"}) {
    defaults += std::string(type) + "=vorna-test-handler.desktop\n";
  }
  write_file(root / "config/mimeapps.list", defaults);

  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  // No session bus: the file manager's D-Bus service is absent, as on a bare desktop.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root_ + "/no-bus").c_str(), 1);
}

DesktopSandbox& DesktopSandbox::shared() {
  static DesktopSandbox sandbox;
  return sandbox;
}

DesktopSandbox::~DesktopSandbox() {
  std::error_code ignored;
  // The error_code overload reports failure instead of throwing, which a destructor must not do.
  fs::remove_all(root_, ignored);
}

// A log that does not exist yet gives an empty list, so polling may start before the handler has
// run.
std::vector<std::string> DesktopSandbox::read_lines(const std::string& log) {
  std::vector<std::string> lines;
  std::ifstream in(log);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Rereads the whole log about every 20 ms and compares complete lines. The log is read before the
// clock is checked, so even a zero limit gets one look. A half-written line does not match yet and
// is read again in the next round.
bool DesktopSandbox::wait_for_line(const std::string& log, const std::string& line,
                                   std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    for (const std::string& seen : read_lines(log)) {
      if (seen == line) return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace vorna::testing
