// windows.h first: bcrypt.h builds on its types.
#include <windows.h>

#include <bcrypt.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/pages/random_source.h"

namespace vorna::pages {
namespace {

// ProcessPrng (bcryptprimitives.dll) is the generator behind every other Windows RNG API, but it
// is exported only from Windows 10 on and has no import library: look it up at run time.
using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE data, SIZE_T size);

ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = []() -> ProcessPrngFunction {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    FARPROC address = GetProcAddress(module, "ProcessPrng");
    return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void*>(address));
  }();
  return function;
}

}  // namespace

std::uint64_t random_u64() {
  return random_u64_reporting({});
}

std::uint64_t random_u64_reporting(const std::function<void(std::string_view)>& report_failure) {
  unsigned char bytes[sizeof(std::uint64_t)];
  bool ok = false;
  if (ProcessPrngFunction prng = process_prng()) {
    ok = prng(bytes, sizeof bytes) != FALSE;
  } else {
    ok = BCryptGenRandom(nullptr, bytes, sizeof bytes, BCRYPT_USE_SYSTEM_PREFERRED_RNG) >= 0;
  }
  if (!ok) {
    constexpr const char* LINE = "the system random number generator failed";
    std::fprintf(stderr, "%s\n", LINE);
    if (report_failure) report_failure(LINE);
    std::abort();
  }
  std::uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

}  // namespace vorna::pages
