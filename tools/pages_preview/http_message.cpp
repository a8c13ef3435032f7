/*
 * Turns the text of a request head into its method, target and body length, and a page server
 * response into the bytes to send. Both work on complete strings and never touch a socket, so the
 * caller does the reading and writing. Header fields other than Content-Length are ignored.
 */
#include "tools/pages_preview/http_message.h"

#include <charconv>

namespace vorna::pages_preview {
namespace {

// Folds ASCII letters only, 'A' (65) to 'a' (97), independent of the locale.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<RequestHead> parse_request_head(std::string_view head) {
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  std::size_t first_space = line.find(' ');
  std::size_t last_space = line.rfind(' ');
  // Two separate spaces are required, so "GET /" is refused. Anything between the first and the
  // last space is the target.
  if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
  RequestHead request;
  request.method = line.substr(0, first_space);
  request.target = line.substr(first_space + 1, last_space - first_space - 1);
  if (request.method.empty() || request.target.empty()) return std::nullopt;

  while (line_end != std::string_view::npos) {
    std::size_t start = line_end + 2;
    line_end = head.find("\r\n", start);
    // On the last field line_end is npos; the length is then huge and substr cuts it at the end of
    // the text.
    std::string_view field = head.substr(start, line_end - start);
    std::size_t colon = field.find(':');
    if (colon == std::string_view::npos) continue;
    if (equals_ignoring_case(trimmed(field.substr(0, colon)), "Content-Length")) {
      std::string_view value = trimmed(field.substr(colon + 1));
      // A value that is no number or does not fit leaves the length as it was, 0 by default.
      std::from_chars(value.data(), value.data() + value.size(), request.content_length);
    }
  }
  return request;
}

std::string format_response(const pages::Response& response, bool include_body) {
  std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
  for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
  // The size is given even without the body, as a HEAD answer describes what GET would send.
  text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  text += "Connection: close\r\n\r\n";
  if (include_body) text += response.body;
  return text;
}

}  // namespace vorna::pages_preview
