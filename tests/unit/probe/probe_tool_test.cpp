// vorna-probe run as support staff run it, in an environment of its own: the proxy line comes
// first, then the verdict; credentials in the proxy setting are never printed.
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/probe/loopback_sockets.h"

namespace {

using vorna::probe::accepting_listener;
using vorna::probe::LoopbackSocket;
using vorna::probe::refusing_port;

struct ToolRun {
  std::string out;
  int status = -1;
};

// The tool with nothing of the test's environment but PATH and the given variables.
ToolRun run_probe(const std::vector<std::string>& env, const std::string& host,
                  std::uint16_t port) {
  std::string command = "env -i PATH=/usr/bin:/bin";
  for (const auto& variable : env) command += " '" + variable + "'";
  command += std::string(" '") + VORNA_PROBE_TOOL + "' '" + host + "' " + std::to_string(port);
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[256];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.out.append(buffer, got);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(ProbeTool, PrintsTheProxyItGoesThroughThenTheVerdict) {
  const LoopbackSocket proxy = accepting_listener();
  const LoopbackSocket service = accepting_listener();
  const LoopbackSocket gone = refusing_port();
  const std::string proxy_at = "127.0.0.1:" + std::to_string(proxy.port);
  const std::string gone_at = "127.0.0.1:" + std::to_string(gone.port);
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string host;
    std::uint16_t port;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {"no proxy set: the direct way",
       {},
       "localhost",
       service.port,
       "proxy: none\nreachable\n",
       0},
      {"a proxy that answers makes a name nobody resolves reachable",
       {"https_proxy=http://alice:s3cr3t@" + proxy_at},
       "service.invalid",
       443,
       "proxy: " + proxy_at + "\nreachable\n",
       0},
      {"a proxy that is down makes it unreachable",
       {"https_proxy=http://" + gone_at},
       "localhost",
       service.port,
       "proxy: " + gone_at + "\nunreachable\n",
       1},
      {"a host the proxy settings exempt goes directly",
       {"https_proxy=http://" + gone_at, "no_proxy=localhost"},
       "localhost",
       service.port,
       "proxy: none\nreachable\n",
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = run_probe(c.env, c.host, c.port);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.out.find("s3cr3t"), std::string::npos);
    EXPECT_EQ(run.out.find("alice"), std::string::npos);
  }
}

TEST(ProbeTool, AnIpv6ProxyIsPrintedInBrackets) {
  auto proxy = LoopbackSocket::bind_any(true);
  if (!proxy) GTEST_SKIP() << "no IPv6 loopback here";
  ASSERT_EQ(::listen(proxy->fd.get(), 8), 0);
  const std::string at = "[::1]:" + std::to_string(proxy->port);
  const ToolRun run = run_probe({"https_proxy=http://" + at}, "service.invalid", 443);
  EXPECT_EQ(run.out, "proxy: " + at + "\nreachable\n");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
