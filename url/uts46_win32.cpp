// UTS #46 through the system's ICU (icu.dll, Windows 10 1903 and later), loaded at run time;
// older systems fall back to IdnToAscii, which applies IDNA2008 with the UTS #46 mapping.
#include <windows.h>

// Types and constants only: the functions are looked up in icu.dll by their plain names.
#include <unicode/uidna.h>

#include <climits>
#include <cstring>

#include "url/uts46.h"
#include "url/uts46_icu_call.h"

namespace vorna::url::detail {
namespace {

using OpenUts46Fn = UIDNA* (*)(uint32_t, UErrorCode*);
using NameToAsciiUtf8Fn = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t,
                                      UIDNAInfo*, UErrorCode*);
using IdnToAsciiFn = int(WINAPI*)(DWORD, LPCWSTR, int, LPWSTR, int);

template <class Function>
Function lookup(HMODULE module, const char* name) {
  const FARPROC address = module != nullptr ? GetProcAddress(module, name) : nullptr;
  Function function = nullptr;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// Found once and never changed afterwards; both libraries stay loaded for the life of the
// process, and ICU allows concurrent use of a const UIDNA.
class SystemIdna {
 public:
  SystemIdna() {
    const HMODULE icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    const auto open = lookup<OpenUts46Fn>(icu, "uidna_openUTS46");
    name_to_ascii_ = lookup<NameToAsciiUtf8Fn>(icu, "uidna_nameToASCII_UTF8");
    if (open != nullptr && name_to_ascii_ != nullptr) {
      UErrorCode status = U_ZERO_ERROR;
      idna_ = open(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                       UIDNA_NONTRANSITIONAL_TO_UNICODE,
                   &status);
      if (U_FAILURE(status)) idna_ = nullptr;
    }
    if (idna_ == nullptr) {
      const HMODULE normaliz =
          LoadLibraryExW(L"normaliz.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
      idn_to_ascii_ = lookup<IdnToAsciiFn>(normaliz, "IdnToAscii");
    }
  }
  SystemIdna(const SystemIdna&) = delete;
  SystemIdna& operator=(const SystemIdna&) = delete;

  std::optional<Uts46Output> to_ascii(std::string_view domain) const {
    if (domain.size() > INT32_MAX / 4) return std::nullopt;
    if (idna_ != nullptr) return with_icu(domain);
    if (idn_to_ascii_ != nullptr) return with_idn_to_ascii(domain);
    return std::nullopt;
  }

 private:
  std::optional<Uts46Output> with_icu(std::string_view domain) const {
    return icu_name_to_ascii(name_to_ascii_, idna_, domain);
  }

  // IdnToAscii reports no error kinds: it either converts or fails.
  std::optional<Uts46Output> with_idn_to_ascii(std::string_view domain) const {
    const int input_size = static_cast<int>(domain.size());
    const int wide_size =
        MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), input_size, nullptr, 0);
    if (wide_size <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, domain.data(), input_size, wide.data(),
                        wide_size);
    const int ascii_size = idn_to_ascii_(0, wide.data(), wide_size, nullptr, 0);
    if (ascii_size <= 0) return std::nullopt;
    std::wstring ascii_wide(static_cast<std::size_t>(ascii_size), L'\0');
    if (idn_to_ascii_(0, wide.data(), wide_size, ascii_wide.data(), ascii_size) != ascii_size) {
      return std::nullopt;
    }
    Uts46Output result;
    result.ascii.reserve(ascii_wide.size());
    for (const wchar_t c : ascii_wide) {
      if (c > 0x7F) return std::nullopt;
      result.ascii.push_back(static_cast<char>(c));
    }
    return result;
  }

  UIDNA* idna_ = nullptr;
  NameToAsciiUtf8Fn name_to_ascii_ = nullptr;
  IdnToAsciiFn idn_to_ascii_ = nullptr;
};

}  // namespace

std::optional<Uts46Output> run_uts46(std::string_view domain) {
  static const SystemIdna system_idna;
  return system_idna.to_ascii(domain);
}

}  // namespace vorna::url::detail
