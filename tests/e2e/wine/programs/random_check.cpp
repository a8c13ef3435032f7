// The nonce source of the built-in pages on Windows: ProcessPrng where bcryptprimitives.dll
// exports it, BCryptGenRandom otherwise (Wine 8 has no ProcessPrng).
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "app/pages/random_source.h"
#include "tests/e2e/wine/programs/check.h"

int wmain() {
  vorna::wine_tests::Checks checks;
  HMODULE primitives =
      LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  const bool has_process_prng =
      primitives != nullptr && GetProcAddress(primitives, "ProcessPrng") != nullptr;
  std::set<std::uint64_t> values;
  for (int i = 0; i < 64; ++i) values.insert(vorna::pages::random_u64());
  // 64 draws of 64 bits: a repeat means the source is broken, not unlucky.
  checks.expect(values.size() == 64, std::string("64 different values through ") +
                                         (has_process_prng ? "ProcessPrng" : "BCryptGenRandom"));
  return checks.finish();
}
