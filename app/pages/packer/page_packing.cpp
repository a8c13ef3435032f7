/*
 * Turns the front-end files into the page table's contents: it fills in the service host, prepares
 * HTML pages and records script digests. Digests are taken after the text changes, so they
 * describe the bytes that are stored.
 */
#include "app/pages/packer/page_packing.h"

#include <regex>

#include "app/pages/packer/html_scripts.h"
#include "app/pages/packer/script_digest.h"

namespace vorna::pages::packer {
namespace {

std::string with_host(std::string bytes, std::string_view host) {
  std::size_t at = bytes.find(kServiceHostToken);
  while (at != std::string::npos) {
    bytes.replace(at, kServiceHostToken.size(), host);
    // Continuing behind the inserted host means that the inserted text is not searched again.
    at = bytes.find(kServiceHostToken, at + host.size());
  }
  return bytes;
}

}  // namespace

Result<void> check_service_host(std::string_view host) {
  static const std::regex rule(VORNA_SERVICE_HOST_PATTERN);
  // regex_match demands that the whole host fit the pattern, not just a part of it.
  if (!std::regex_match(host.begin(), host.end(), rule)) {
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
    // The key is moved only here, after its last use above.
    packed.assets.emplace_back(std::move(file.key), std::move(bytes));
  }
  return packed;
}

}  // namespace vorna::pages::packer
