/*
 * Builds the security descriptor of a named mutex from the SIDs in the process token, creates the
 * mutex with it, and reads the token's integrity level. Token data and SID texts are empty on
 * failure, and that emptiness passes up through the SDDL builders until create_guard_mutex falls
 * back to default security.
 */
#include "app/integration/single_instance/guard_mutex_win32.h"

#include <sddl.h>

#include <vector>

namespace vorna::integration {
namespace {

std::wstring sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (sid == nullptr || !::IsValidSid(sid) || !::ConvertSidToStringSidW(sid, &text)) return {};
  std::wstring result = text;
  ::LocalFree(text);
  return result;
}

// One piece of the process token's information; empty when it cannot be read.
std::vector<BYTE> token_information(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  ::GetTokenInformation(token, what, nullptr, 0, &size);
  // The first query only yields the size; the second fills the buffer, which also holds the SIDs
  // its structures point to.
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
  ::CloseHandle(token);
  return buffer;
}

}  // namespace

std::wstring guard_mutex_sddl(PSID creator, PSID user) {
  const std::wstring creator_text = sid_text(creator);
  const std::wstring user_text = sid_text(user);
  // An empty SID would leave a malformed entry in the string.
  if (creator_text.empty() || user_text.empty()) return {};
  // In a normal start both SIDs are usually the same user; the two allow entries then add up to
  // full access.
  return L"D:P(A;;0x001F0001;;;" + creator_text + L")(A;;0x00100000;;;" + user_text + L")";
}

std::wstring guard_mutex_sddl_for_this_process() {
  // Both buffers must outlive the call below, since the SID pointers lead into them.
  const std::vector<BYTE> owner = token_information(TokenOwner);
  const std::vector<BYTE> user = token_information(TokenUser);
  if (owner.empty() || user.empty()) return {};
  return guard_mutex_sddl(reinterpret_cast<const TOKEN_OWNER*>(owner.data())->Owner,
                          reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
}

HANDLE create_guard_mutex(const std::wstring& name) {
  const std::wstring sddl = guard_mutex_sddl_for_this_process();
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  if (!sddl.empty() &&
      !::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
    attributes.lpSecurityDescriptor = nullptr;
  }
  // TRUE makes this thread the owner only if the mutex is new. For an existing one the call opens
  // it, ignores the descriptor and sets ERROR_ALREADY_EXISTS.
  HANDLE mutex = ::CreateMutexW(attributes.lpSecurityDescriptor != nullptr ? &attributes : nullptr,
                                TRUE, name.c_str());
  // Saved before LocalFree, which may overwrite it, because callers read GetLastError() after this
  // returns.
  const DWORD error = ::GetLastError();
  if (attributes.lpSecurityDescriptor != nullptr) ::LocalFree(attributes.lpSecurityDescriptor);
  ::SetLastError(error);
  return mutex;
}

bool runs_above_medium_integrity() {
  const std::vector<BYTE> label = token_information(TokenIntegrityLevel);
  if (label.empty()) return false;
  PSID sid = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(label.data())->Label.Sid;
  if (sid == nullptr || !::IsValidSid(sid) || *::GetSidSubAuthorityCount(sid) == 0) return false;
  // The level is the SID's last part: S-1-16-12288 (high) gives 12288, above medium's 8192.
  const DWORD level = *::GetSidSubAuthority(sid, *::GetSidSubAuthorityCount(sid) - 1u);
  return level > SECURITY_MANDATORY_MEDIUM_RID;
}

}  // namespace vorna::integration
