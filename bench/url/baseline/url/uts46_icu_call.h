// One call of ICU's uidna_nameToASCII_UTF8, growing the output once when ICU asks for more
// room. The function is passed in: linked on Linux, looked up in icu.dll on Windows.
#pragma once

#include <unicode/uidna.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "bench/url/baseline/url/uts46.h"

namespace baseline::url::detail {

template <class NameToAsciiUtf8>
std::optional<Uts46Output> icu_name_to_ascii(NameToAsciiUtf8 name_to_ascii, const UIDNA* idna,
                                             std::string_view domain) {
  Uts46Output result;
  result.ascii.resize(domain.size() + 64);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        name_to_ascii(idna, domain.data(), static_cast<int32_t>(domain.size()), result.ascii.data(),
                      static_cast<int32_t>(result.ascii.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      result.ascii.resize(static_cast<std::size_t>(length));
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    result.ascii.resize(static_cast<std::size_t>(length));
    result.errors = info.errors;
    return result;
  }
  return std::nullopt;
}

}  // namespace baseline::url::detail
