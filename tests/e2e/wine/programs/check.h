// A tiny checker for the console programs of the Wine tests: one line per check on standard
// output, and the exit status tells the runner whether all held.
#pragma once

#include <cstdio>
#include <string>

namespace vorna::wine_tests {

class Checks {
 public:
  void expect(bool held, const std::string& what) {
    std::printf("%s %s\n", held ? "ok  " : "FAIL", what.c_str());
    std::fflush(stdout);
    held ? ++passed_ : ++failed_;
  }
  int finish() const {
    std::printf("%d passed, %d failed\n", passed_, failed_);
    std::fflush(stdout);
    return failed_ == 0 ? 0 : 1;
  }

 private:
  int passed_ = 0;
  int failed_ = 0;
};

}  // namespace vorna::wine_tests
