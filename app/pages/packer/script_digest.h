// Content-security hash sources of scripts (CSP Level 3 "hash-source").
#pragma once

#include <string>
#include <string_view>

namespace vorna::pages::packer {

// "'sha256-" + standard padded Base64 of SHA-256(bytes) + "'": 53 characters.
std::string script_digest_source(std::string_view bytes);

}  // namespace vorna::pages::packer
