/*
 * Hashes the bytes with SHA-256 and wraps the Base64 text in the quoted form a policy lists.
 */
#include "app/pages/packer/script_digest.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

namespace vorna::pages::packer {

std::string script_digest_source(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  // 32 digest bytes give 4 * 11 = 44 characters, plus the NUL that EVP_EncodeBlock writes but does
  // not count.
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<const char*>(base64), length) + "'";
}

}  // namespace vorna::pages::packer
