// The Winsock probe against listeners the runner opened on loopback:
//   probe_check <host> <port> <expected: reachable|unreachable>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/probe/probe.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fputs("usage: probe_check HOST PORT reachable|unreachable\n", stderr);
    return 2;
  }
  const std::wstring host_wide = argv[1];
  const std::string host(host_wide.begin(), host_wide.end());
  const auto port = static_cast<std::uint16_t>(std::wcstoul(argv[2], nullptr, 10));
  const bool expected = std::wstring(argv[3]) == L"reachable";
  // A short wait per address: a dropping listener must end in a timeout, not hang the run.
  const bool reachable = vorna::probe::probe_reachable(host, port, std::chrono::milliseconds(1500));
  std::printf("%s %s:%u is %s\n", reachable == expected ? "ok  " : "FAIL", host.c_str(), port,
              reachable ? "reachable" : "unreachable");
  return reachable == expected ? 0 : 1;
}
