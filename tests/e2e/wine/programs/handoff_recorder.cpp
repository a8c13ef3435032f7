// Stands in for a running copy: holds the single-instance mutex and message window under the
// program's names and writes the first hand-off it receives to the file named on the command
// line (tag, then the payload bytes exactly as received), then ends.
//   handoff_recorder FILE               as a copy of the same user
//   handoff_recorder FILE elevated      as a copy running as administrator: its mutex, made
//                                       the program's way, lets the user only wait on it
//   handoff_recorder FILE elevated ending  refuses the hand-off (a copy on its way out) and
//                                       lets the mutex go a second later
//   handoff_recorder - elevated holding without a message window, until it is ended
//   handoff_recorder FILE other-user   as another account's copy in this session (an
//                                       elevation as another user): its mutex grants this
//                                       user nothing
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/integration/single_instance/guard_mutex_win32.h"

namespace {

constexpr ULONG_PTR HANDOFF_TAG = 1542;
bool ending = false;  // refuse the hand-off, then let go

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_COPYDATA) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    const auto* output_file =
        reinterpret_cast<const std::wstring*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    FILE* out = output_file != nullptr ? _wfopen(output_file->c_str(), L"wb") : nullptr;
    if (out != nullptr) {
      std::fprintf(out, "%llu\n", static_cast<unsigned long long>(data->dwData));
      std::fwrite(data->lpData, 1, data->cbData, out);
      std::fclose(out);
    }
    PostQuitMessage(data->dwData == HANDOFF_TAG ? 0 : 3);
    return ending ? FALSE : TRUE;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2 || argc > 4) return 2;
  const std::wstring output_file = argv[1];
  const bool elevated = argc >= 3 && std::wstring(argv[2]) == L"elevated";
  const bool other_user = argc >= 3 && std::wstring(argv[2]) == L"other-user";
  ending = argc == 4 && std::wstring(argv[3]) == L"ending";
  // The mutex an elevated copy makes, as the program makes it: full access for its creator,
  // SYNCHRONIZE for the user. The creator of an elevated copy is the Administrators group, which
  // a normal start of the user holds deny-only; Wine's tokens hold it enabled, so the stand-in
  // names its creator by a SID no token here holds, which is what that group is to the start.
  SECURITY_ATTRIBUTES attributes{};
  attributes.nLength = sizeof(attributes);
  if (elevated) {
    PSID creator = nullptr;
    HANDLE token = nullptr;
    DWORD size = 0;
    std::vector<BYTE> user;
    if (ConvertStringSidToSidW(L"S-1-5-21-1-1-1-500", &creator) &&
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
      GetTokenInformation(token, TokenUser, nullptr, 0, &size);
      user.resize(size);
      if (size == 0 || !GetTokenInformation(token, TokenUser, user.data(), size, &size))
        user.clear();
      CloseHandle(token);
    }
    const std::wstring sddl =
        user.empty() ? std::wstring()
                     : vorna::integration::guard_mutex_sddl(
                           creator, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid);
    if (creator != nullptr) LocalFree(creator);
    if (sddl.empty() ||
        !ConvertStringSecurityDescriptorToSecurityDescriptorW(
            sddl.c_str(), SDDL_REVISION_1, &attributes.lpSecurityDescriptor, nullptr)) {
      return 5;
    }
  }
  if (other_user && !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                        L"D:P(A;;0x001F0001;;;S-1-5-21-1-1-1-500)", SDDL_REVISION_1,
                        &attributes.lpSecurityDescriptor, nullptr)) {
    return 5;
  }
  HANDLE mutex = CreateMutexW(elevated || other_user ? &attributes : nullptr, TRUE,
                              L"id.dunvalestudio.vorna-sim");
  if (argc == 4 && std::wstring(argv[3]) == L"holding") {
    std::printf("ready\n");
    std::fflush(stdout);
    Sleep(INFINITE);
  }
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"id.dunvalestudio.vorna-sic";
  RegisterClassExW(&window_class);
  HWND window =
      CreateWindowExW(0x080800A0, L"id.dunvalestudio.vorna-sic", L"id.dunvalestudio.vorna-siw", 0,
                      0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&output_file));
  SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
  std::printf("ready\n");
  std::fflush(stdout);
  MSG message;
  int status = 4;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  if (message.message == WM_QUIT) status = static_cast<int>(message.wParam);
  DestroyWindow(window);
  if (ending) Sleep(1000);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  return status;
}
