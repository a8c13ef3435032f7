// What the single-instance mutex's descriptor grants, asked of the system's own access check:
// the descriptor an elevated copy makes (full access for the Administrators group, its owner
// then; SYNCHRONIZE for the user) against the same user's filtered token, whose Administrators
// group only denies, and the descriptor this process makes against its own token.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/integration/single_instance/guard_mutex_win32.h"
#include "tests/e2e/wine/programs/check.h"

namespace {

using vorna::integration::guard_mutex_sddl;
using vorna::integration::guard_mutex_sddl_for_this_process;

constexpr DWORD MUTEX_ALL = 0x001F0001;

std::vector<BYTE> user_sid_of(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  const DWORD length = GetLengthSid(user->User.Sid);
  std::vector<BYTE> sid(length);
  CopySid(length, sid.data(), user->User.Sid);
  return sid;
}

// The rights of `desired` that the descriptor grants the impersonation token; -1 if the check
// itself failed.
long long granted(const std::wstring& sddl, HANDLE token, DWORD desired) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // The access check wants an owner and a group; the system gives the mutex its creator's.
  const std::wstring whole = L"O:BAG:BA" + sddl;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(whole.c_str(), SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return -1;
  }
  GENERIC_MAPPING mapping{0x00020001, 0x00020000, 0x00120000, MUTEX_ALL};
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof(privileges);
  DWORD access = 0;
  BOOL status = FALSE;
  const BOOL checked = AccessCheck(descriptor, token, desired, &mapping, &privileges,
                                   &privileges_size, &access, &status);
  LocalFree(descriptor);
  if (!checked) return -1;
  return status ? static_cast<long long>(access) : 0;
}

HANDLE impersonation_of(HANDLE primary) {
  HANDLE duplicate = nullptr;
  if (!DuplicateToken(primary, SecurityImpersonation, &duplicate)) return nullptr;
  return duplicate;
}

}  // namespace

int wmain(int argc, wchar_t**) {
  // With an argument: only whether this process runs above medium integrity, as the program
  // decides it.
  if (argc > 1) {
    std::printf("elevated: %d\n", vorna::integration::runs_above_medium_integrity() ? 1 : 0);
    return 0;
  }
  vorna::wine_tests::Checks checks;
  HANDLE process_token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_ASSIGN_PRIMARY,
                        &process_token)) {
    checks.expect(false, "the process token can be opened");
    return checks.finish();
  }
  std::vector<BYTE> user = user_sid_of(process_token);
  BYTE administrators[SECURITY_MAX_SID_SIZE];
  DWORD administrators_size = sizeof(administrators);
  CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &administrators_size);

  const std::wstring own = guard_mutex_sddl_for_this_process();
  checks.expect(!own.empty() && own.rfind(L"D:P(A;;0x001F0001;;;", 0) == 0 &&
                    own.find(L"CO)") == std::wstring::npos,
                "this process's descriptor: a protected DACL, full access for its creator, no "
                "CREATOR OWNER entry");
  const std::wstring elevated = guard_mutex_sddl(administrators, user.data());

  // The filtered token of Admin Approval Mode: the same user, Administrators deny-only.
  SID_AND_ATTRIBUTES disable{administrators, 0};
  HANDLE filtered_primary = nullptr;
  const BOOL restricted = CreateRestrictedToken(process_token, 0, 1, &disable, 0, nullptr, 0,
                                                nullptr, &filtered_primary);
  HANDLE filtered = restricted ? impersonation_of(filtered_primary) : nullptr;
  HANDLE full = impersonation_of(process_token);
  checks.expect(filtered != nullptr && full != nullptr,
                "a filtered token of the same user is made");
  if (filtered != nullptr && full != nullptr) {
    checks.expect(granted(elevated, filtered, SYNCHRONIZE) == SYNCHRONIZE,
                  "an elevated copy's mutex: the user's filtered token may wait on it");
    checks.expect(granted(elevated, filtered, MUTEX_ALL) == 0,
                  "but is refused full access (the creator's Administrators group is deny-only "
                  "in it)");
    checks.expect(granted(own, full, MUTEX_ALL) == MUTEX_ALL,
                  "this process's own mutex: full access for itself");
  }
  return checks.finish();
}
