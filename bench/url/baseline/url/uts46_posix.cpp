#include <unicode/uidna.h>

#include <climits>

#include "bench/url/baseline/url/uts46.h"
#include "bench/url/baseline/url/uts46_icu_call.h"

namespace baseline::url::detail {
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
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  return icu_name_to_ascii(uidna_nameToASCII_UTF8, idna, domain);
}

}  // namespace baseline::url::detail
