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

namespace {

struct Listener {
  int fd = -1;
  std::uint16_t port = 0;
  Listener(bool listening, bool ipv6) {
    fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage storage{};
    socklen_t size;
    if (ipv6) {
      auto& in6 = reinterpret_cast<sockaddr_in6&>(storage);
      in6.sin6_family = AF_INET6;
      in6.sin6_addr = in6addr_loopback;
      size = sizeof(in6);
    } else {
      auto& in = reinterpret_cast<sockaddr_in&>(storage);
      in.sin_family = AF_INET;
      in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      size = sizeof(in);
    }
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&storage), size) != 0 ||
        (listening && ::listen(fd, 8) != 0) ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size) != 0) {
      port = 0;
      return;
    }
    port = ntohs(ipv6 ? reinterpret_cast<sockaddr_in6&>(storage).sin6_port
                      : reinterpret_cast<sockaddr_in&>(storage).sin_port);
  }
  ~Listener() {
    if (fd >= 0) ::close(fd);
  }
};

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
  Listener proxy(true, false);
  Listener service(true, false);
  Listener gone(false, false);  // bound, not listening: connections are refused
  ASSERT_NE(proxy.port, 0);
  ASSERT_NE(service.port, 0);
  ASSERT_NE(gone.port, 0);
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
  Listener proxy(true, true);
  if (proxy.port == 0) GTEST_SKIP() << "no IPv6 loopback here";
  const std::string at = "[::1]:" + std::to_string(proxy.port);
  const ToolRun run = run_probe({"https_proxy=http://" + at}, "service.invalid", 443);
  EXPECT_EQ(run.out, "proxy: " + at + "\nreachable\n");
  EXPECT_EQ(run.status, 0);
}

}  // namespace
