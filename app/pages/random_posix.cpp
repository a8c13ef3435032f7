/*
 * Fills eight bytes from getrandom and returns them as one integer; any error other than an
 * interrupted call ends the process, so callers never see a failure value.
 */
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/pages/random_source.h"

namespace vorna::pages {

std::uint64_t random_u64() {
  return random_u64_reporting({});
}

std::uint64_t random_u64_reporting(const std::function<void(std::string_view)>& report_failure) {
  unsigned char bytes[sizeof(std::uint64_t)];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // A call may deliver fewer bytes than asked for, so the next one continues behind those
    // already filled.
    ssize_t got = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      // Reads errno before the output calls below, which may change it.
      const std::string line = std::string("getrandom failed: ") + std::strerror(errno);
      std::fprintf(stderr, "%s\n", line.c_str());
      if (report_failure) report_failure(line);
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace vorna::pages
