// vorna-pages-preview [--port N] [--window-origin ORIGIN]
// Serves the program's own built-in pages, through the program's own page server, on
// 127.0.0.1 so that they can be looked at and tested in any browser.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "app/config/config_bundle.h"
#include "app/config/internal_origin.h"
#include "app/pages/page_server.h"
#include "tools/pages_preview/http_message.h"

namespace {

// Requests whose head does not fit are answered without reading further.
constexpr std::size_t kMaxHeadBytes = 4 << 20;
// A longer body is drained only up to this size; the request is answered all the same.
constexpr std::size_t kMaxBodyBytes = 1 << 20;

// Returns the exit status, so that main can return the call directly.
int usage() {
  std::fputs("usage: vorna-pages-preview [--port N] [--window-origin ORIGIN]\n", stderr);
  return 2;
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a connection closed by
// the browser into an error instead of a SIGPIPE that would end the whole server; the rest is then
// dropped.
void send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

// Reads one request and answers it; the connection is closed afterwards.
void answer(int socket, const vorna::config::ConfigBundle& bundle, std::string_view window_origin) {
  std::string received;
  std::size_t head_end = std::string::npos;
  char buffer[16384];
  while (head_end == std::string::npos && received.size() < kMaxHeadBytes) {
    ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    received.append(buffer, static_cast<std::size_t>(got));
    // Searches everything received, as the blank line may be split between two reads.
    head_end = received.find("\r\n\r\n");
  }
  auto head = head_end == std::string::npos
                  ? std::nullopt
                  : vorna::pages_preview::parse_request_head(
                        std::string_view(received).substr(0, head_end + 2));
  // Reached for a malformed request line as well as for a head that outgrew the limit.
  if (!head) {
    send_all(socket, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    return;
  }
  // Drain the body so that closing the socket does not reset the connection under the answer.
  std::size_t body_wanted = std::min(head->content_length, kMaxBodyBytes);
  // Body bytes that arrived along with the head: with 100 bytes received and head_end at 80, the
  // blank line ends at 84 and 16 are body.
  std::size_t body_read = received.size() - (head_end + 4);
  while (body_read < body_wanted) {
    ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    body_read += static_cast<std::size_t>(got);
  }

  // A browser sends just a path, such as "/offline.js", which is placed under the internal origin.
  // A target that is already a full URL is passed on unchanged.
  std::string url = head->target.starts_with('/')
                        ? std::string(vorna::config::WINDOWS_INTERNAL_ORIGIN) + head->target
                        : head->target;
  vorna::pages::Response response = vorna::pages::serve_builtin_page(
      url, window_origin, vorna::config::WINDOWS_INTERNAL_ORIGIN, bundle.pages(),
      bundle.security().content_security_policy, vorna::pages::random_u64);
  send_all(socket, vorna::pages_preview::format_response(response, head->method != "HEAD"));
}

}  // namespace

int main(int argc, char** argv) {
  // With 0 the kernel chooses a free port, which the line printed below reports.
  unsigned port = 0;
  std::string window_origin(vorna::config::WINDOWS_INTERNAL_ORIGIN);
  // Options come in pairs of name and value, so a name without a value ends in the usage text.
  for (int i = 1; i < argc; i += 2) {
    std::string_view option = argv[i];
    if (i + 1 >= argc) return usage();
    std::string_view value = argv[i + 1];
    if (option == "--port") {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      // The number must fill the whole value: for "80x" parsing stops at the x and the option is
      // refused.
      if (error != std::errc() || end != value.data() + value.size() || port > 65535) {
        return usage();
      }
    } else if (option == "--window-origin") {
      window_origin = value;
    } else {
      return usage();
    }
  }

  auto bundle = vorna::config::build_config_bundle();
  if (!bundle) {
    std::fprintf(stderr, "vorna-pages-preview: %s\n", bundle.message().c_str());
    return 1;
  }

  int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int reuse = 1;
  // Allows a restart on the same port while old connections linger in TIME_WAIT.
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The first failing call ends the chain, so errno still belongs to it when the message is
  // printed.
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "vorna-pages-preview: cannot listen on 127.0.0.1:%u: %s\n", port,
                 std::strerror(errno));
    return 1;
  }
  std::printf("listening on http://127.0.0.1:%u/\n", ntohs(address.sin_port));
  // Output to a pipe is buffered, and a script waiting for the port would otherwise not see the
  // line.
  std::fflush(stdout);

  // One thread per connection: browsers open spare connections that may never carry a request.
  const vorna::config::ConfigBundle& pages = *bundle;
  while (true) {
    int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0) continue;
    // The threads are detached and refer to locals of main, which stay valid because this loop
    // never returns. The connection is copied, since its variable ends with each turn.
    std::thread([connection, &pages, &window_origin] {
      answer(connection, pages, window_origin);
      close(connection);
    }).detach();
  }
}
