/*
 * Converts a UTF-8 domain to ASCII through ICU, using one processor that the first call opens;
 * IDNA errors come back in the result's errors, while nullopt means the conversion could not be
 * carried out.
 */
#include <unicode/uidna.h>

#include <climits>

#include "url/uts46.h"

namespace vorna::url::detail {
namespace {

// One UTS #46 processor for the whole program. It is never changed after it is opened, and
// ICU allows concurrent use of a const UIDNA.
class Uts46 {
 public:
  Uts46() {
    UErrorCode status = U_ZERO_ERROR;
    idna_ = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ |
                                UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
                            &status);
    // A failed open is not retried: each later run_uts46 call sees null and returns nullopt.
    if (U_FAILURE(status)) idna_ = nullptr;
  }
  ~Uts46() {
    if (idna_ != nullptr) uidna_close(idna_);
  }
  Uts46(const Uts46&) = delete;
  Uts46& operator=(const Uts46&) = delete;

  const UIDNA* get() const { return idna_; }

 private:
  UIDNA* idna_ = nullptr;
};

}  // namespace

std::optional<Uts46Output> run_uts46(std::string_view domain) {
  static const Uts46 instance;
  const UIDNA* idna = instance.get();
  // Keeps the size, even with the 64 added below, within ICU's int32_t lengths.
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  Uts46Output result;
  result.ascii.resize(domain.size() + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length = uidna_nameToASCII_UTF8(
        idna, domain.data(), static_cast<int32_t>(domain.size()), result.ascii.data(),
        static_cast<int32_t>(result.ascii.size()), &info, &status);
    // On overflow ICU returns the full length needed, so the second attempt fits exactly; the
    // missing terminator is only a warning, which U_FAILURE ignores.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      result.ascii.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // Drops the unused tail: 11 bytes written into 75 leave 11.
    result.ascii.resize(static_cast<std::size_t>(length));
    result.errors = info.errors;
    return result;
  }
  return std::nullopt;
}

}  // namespace vorna::url::detail
