// From the front-end files to the contents of the built-in page table.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/pages/packer/frontend_files.h"
#include "base/result.h"

namespace vorna::pages::packer {

// Written in the front-end files where the configured service host belongs.
inline constexpr std::string_view kServiceHostToken = "@VORNA_SERVICE_HOST@";

struct PackedPages {
  std::vector<std::pair<std::string, std::string>> assets;  // key -> bytes, sorted by key
  std::vector<std::string> global_script_hashes;            // one per ".js" file, in key order
  std::vector<std::pair<std::string, std::vector<std::string>>>
      inline_script_hashes;  // per ".html"
};

// Fails unless `host` follows the configure step's rule for the service host (a lower-case
// DNS name: letters, digits, "-", "."): it is written into a script string and into HTML text
// unescaped, and must equal the host the URL parser gives.
Result<void> check_service_host(std::string_view host);

// Writes the service host over every token, gives each HTML style element the style-nonce
// placeholder, and computes the digests from the final bytes.
PackedPages pack_pages(std::vector<FrontendFile> files, std::string_view service_host);

}  // namespace vorna::pages::packer
