#include "app/pages/packer/page_packing.h"

#include "app/pages/packer/html_scripts.h"
#include "app/pages/packer/script_digest.h"

namespace vorna::pages::packer {
namespace {

std::string with_host(std::string bytes, std::string_view host) {
  std::size_t at = bytes.find(kServiceHostToken);
  while (at != std::string::npos) {
    bytes.replace(at, kServiceHostToken.size(), host);
    at = bytes.find(kServiceHostToken, at + host.size());
  }
  return bytes;
}

bool is_host_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

}  // namespace

Result<void> check_service_host(std::string_view host) {
  std::string_view name = host.substr(0, host.find(':'));
  std::string_view port =
      name.size() == host.size() ? std::string_view() : host.substr(name.size() + 1);
  bool name_ok = !name.empty();
  for (char c : name) name_ok = name_ok && is_host_character(c);
  bool port_ok = name.size() == host.size() || (!port.empty() && port.size() <= 5);
  for (char c : port) port_ok = port_ok && c >= '0' && c <= '9';
  if (!name_ok || !port_ok) {
    return make_error("service host \"" + std::string(host) + "\" is not a plain host name");
  }
  return success();
}

PackedPages pack_pages(std::vector<FrontendFile> files, std::string_view service_host) {
  PackedPages packed;
  for (FrontendFile& file : files) {
    std::string bytes = with_host(std::move(file.bytes), service_host);
    if (file.key.ends_with(".html")) {
      bytes = with_style_nonce_placeholders(bytes);
      std::vector<std::string> hashes;
      for (const std::string& script : inline_scripts(bytes)) {
        hashes.push_back(script_digest_source(script));
      }
      packed.inline_script_hashes.emplace_back(file.key, std::move(hashes));
    } else if (file.key.ends_with(".js")) {
      packed.global_script_hashes.push_back(script_digest_source(bytes));
    }
    packed.assets.emplace_back(std::move(file.key), std::move(bytes));
  }
  return packed;
}

}  // namespace vorna::pages::packer
