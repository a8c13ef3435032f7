// Starts a program with another token of this user than Wine's own (an elevated administrator's)
// and ends with its exit status:
//   token_launcher normal PROGRAM [ARG ...]
//       as a normal copy: the limited token linked to this one (Admin Approval Mode's filtered
//       token). Windows gives that token medium integrity; Wine reports high integrity for every
//       token and ignores a level set on one, so the launcher answers the program's question for
//       the level (GetTokenInformation(TokenIntegrityLevel), through the program's import) with
//       the medium label. Every other question goes to the system.
//   token_launcher other-account PROGRAM [ARG ...]
//       as a stand-in for another account of this session: a restricted token in which this
//       user's SID and every group of it only deny (Wine keeps the user SID itself enabled).
// Before the program runs, one line on standard output names the token it got.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<BYTE> token_information(HANDLE token, TOKEN_INFORMATION_CLASS what) {
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
  return buffer;
}

// Quoted as the C runtime splits a command line.
std::wstring quoted(const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

HANDLE limited_token(HANDLE own) {
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  if (!GetTokenInformation(own, TokenLinkedToken, &linked, sizeof(linked), &size)) return nullptr;
  HANDLE primary = nullptr;
  DuplicateTokenEx(linked.LinkedToken, TOKEN_ALL_ACCESS, nullptr, SecurityImpersonation,
                   TokenPrimary, &primary);
  CloseHandle(linked.LinkedToken);
  return primary;
}

HANDLE other_account_token(HANDLE own) {
  std::vector<BYTE> user = token_information(own, TokenUser);
  std::vector<BYTE> groups = token_information(own, TokenGroups);
  if (user.empty() || groups.empty()) return nullptr;
  std::vector<SID_AND_ATTRIBUTES> deny_only{
      {reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, 0}};
  const auto* held = reinterpret_cast<const TOKEN_GROUPS*>(groups.data());
  for (DWORD i = 0; i < held->GroupCount; ++i) deny_only.push_back({held->Groups[i].Sid, 0});
  HANDLE restricted = nullptr;
  CreateRestrictedToken(own, 0, static_cast<DWORD>(deny_only.size()), deny_only.data(), 0, nullptr,
                        0, nullptr, &restricted);
  return restricted;
}

// GetTokenInformation for the program's import: TokenIntegrityLevel (25) is answered with
// Mandatory Label\Medium (S-1-16-8192, a 16-byte TOKEN_MANDATORY_LABEL followed by its 12-byte
// SID), everything else jumps to the system's function, whose address follows the code.
//   cmp edx,25 / jne pass
//   mov rax,[rsp+40] / test rax,rax / jz 1f / mov dword [rax],28        ; *ReturnLength = 28
//   1: test r8,r8 / jz small / cmp r9d,28 / jb small
//   lea rax,[r8+16] / mov [r8],rax / mov dword [r8+8],0x60 / mov dword [r8+12],0
//   mov dword [r8+16],0x101 / mov dword [r8+20],0x10000000 / mov dword [r8+24],0x2000
//   mov eax,1 / ret
//   small: mov dword gs:[0x68],122 / xor eax,eax / ret                   ;
//   ERROR_INSUFFICIENT_BUFFER pass: jmp [rip+0] / .quad system function
constexpr unsigned char MEDIUM_ANSWER[] = {
    0x83, 0xfa, 0x19, 0x75, 0x5f, 0x48, 0x8b, 0x44, 0x24, 0x28, 0x48, 0x85, 0xc0, 0x74, 0x06, 0xc7,
    0x00, 0x1c, 0x00, 0x00, 0x00, 0x4d, 0x85, 0xc0, 0x74, 0x3b, 0x41, 0x83, 0xf9, 0x1c, 0x72, 0x35,
    0x49, 0x8d, 0x40, 0x10, 0x49, 0x89, 0x00, 0x41, 0xc7, 0x40, 0x08, 0x60, 0x00, 0x00, 0x00, 0x41,
    0xc7, 0x40, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x41, 0xc7, 0x40, 0x10, 0x01, 0x01, 0x00, 0x00, 0x41,
    0xc7, 0x40, 0x14, 0x00, 0x00, 0x00, 0x10, 0x41, 0xc7, 0x40, 0x18, 0x00, 0x20, 0x00, 0x00, 0xb8,
    0x01, 0x00, 0x00, 0x00, 0xc3, 0x65, 0xc7, 0x04, 0x25, 0x68, 0x00, 0x00, 0x00, 0x7a, 0x00, 0x00,
    0x00, 0x31, 0xc0, 0xc3, 0xff, 0x25, 0x00, 0x00, 0x00, 0x00};

template <typename T>
bool read(HANDLE process, ULONG_PTR address, T& value) {
  SIZE_T done = 0;
  return ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), &value, sizeof(T), &done) &&
         done == sizeof(T);
}

std::string read_name(HANDLE process, ULONG_PTR address) {
  char name[64] = {};
  SIZE_T done = 0;
  ReadProcessMemory(process, reinterpret_cast<LPCVOID>(address), name, sizeof(name) - 1, &done);
  return name;
}

// The address of the program's import slot for advapi32's GetTokenInformation; 0 if none.
ULONG_PTR import_slot(HANDLE process, ULONG_PTR image) {
  IMAGE_DOS_HEADER dos{};
  IMAGE_NT_HEADERS64 nt{};
  if (!read(process, image, dos) || !read(process, image + dos.e_lfanew, nt)) return 0;
  const DWORD imports =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  for (ULONG_PTR at = image + imports;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor{};
    if (imports == 0 || !read(process, at, descriptor) || descriptor.Name == 0) return 0;
    if (_stricmp(read_name(process, image + descriptor.Name).c_str(), "advapi32.dll") != 0)
      continue;
    const DWORD names =
        descriptor.OriginalFirstThunk ? descriptor.OriginalFirstThunk : descriptor.FirstThunk;
    for (ULONG_PTR i = 0;; ++i) {
      ULONGLONG entry = 0;
      if (!read(process, image + names + i * 8, entry) || entry == 0) break;
      if (entry & IMAGE_ORDINAL_FLAG64) continue;
      if (read_name(process, image + static_cast<DWORD>(entry) + 2) == "GetTokenInformation")
        return image + descriptor.FirstThunk + i * 8;
    }
  }
}

// Puts the medium answer in front of the program's GetTokenInformation.
bool answer_medium(HANDLE process, ULONG_PTR image) {
  const ULONG_PTR slot = import_slot(process, image);
  ULONGLONG system_function = 0;
  if (slot == 0 || !read(process, slot, system_function)) return false;
  unsigned char code[sizeof(MEDIUM_ANSWER) + 8];
  std::memcpy(code, MEDIUM_ANSWER, sizeof(MEDIUM_ANSWER));
  std::memcpy(code + sizeof(MEDIUM_ANSWER), &system_function, 8);
  void* stub = VirtualAllocEx(process, nullptr, sizeof(code), MEM_COMMIT | MEM_RESERVE,
                              PAGE_EXECUTE_READWRITE);
  SIZE_T done = 0;
  DWORD previous = 0;
  const ULONGLONG stub_address = reinterpret_cast<ULONG_PTR>(stub);
  return stub != nullptr && WriteProcessMemory(process, stub, code, sizeof(code), &done) &&
         VirtualProtectEx(process, reinterpret_cast<void*>(slot), 8, PAGE_READWRITE, &previous) &&
         WriteProcessMemory(process, reinterpret_cast<void*>(slot), &stub_address, 8, &done) &&
         FlushInstructionCache(process, stub, sizeof(code));
}

// Runs the started program's debug events up to the loader's breakpoint (its imports are bound,
// none of its code has run), answers medium there and lets it go on alone.
bool prepare_normal_copy(const PROCESS_INFORMATION& started) {
  ULONG_PTR image = 0;
  for (;;) {
    DEBUG_EVENT event{};
    if (!WaitForDebugEvent(&event, 60000)) return false;
    DWORD continuation = DBG_CONTINUE;
    switch (event.dwDebugEventCode) {
      case CREATE_PROCESS_DEBUG_EVENT:
        image = reinterpret_cast<ULONG_PTR>(event.u.CreateProcessInfo.lpBaseOfImage);
        if (event.u.CreateProcessInfo.hFile) CloseHandle(event.u.CreateProcessInfo.hFile);
        break;
      case LOAD_DLL_DEBUG_EVENT:
        if (event.u.LoadDll.hFile) CloseHandle(event.u.LoadDll.hFile);
        break;
      case EXIT_PROCESS_DEBUG_EVENT:
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
        return false;
      case EXCEPTION_DEBUG_EVENT:
        if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT) {
          const bool answered = answer_medium(started.hProcess, image);
          DebugSetProcessKillOnExit(FALSE);
          ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
          return DebugActiveProcessStop(started.dwProcessId) && answered;
        }
        continuation = DBG_EXCEPTION_NOT_HANDLED;
        break;
      default:
        break;
    }
    ContinueDebugEvent(event.dwProcessId, event.dwThreadId, continuation);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  const bool normal = mode == L"normal";
  if (!normal && mode != L"other-account") return 2;
  HANDLE own = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &own)) return 3;
  HANDLE token = normal ? limited_token(own) : other_account_token(own);
  if (token == nullptr) {
    std::printf("no token: %lu\n", GetLastError());
    return 3;
  }
  TOKEN_ELEVATION_TYPE type{};
  DWORD size = 0;
  GetTokenInformation(token, TokenElevationType, &type, sizeof(type), &size);
  std::printf("token: %s, elevation type %d\n", normal ? "limited" : "other account",
              static_cast<int>(type));
  std::fflush(stdout);

  std::wstring command_line;
  for (int i = 2; i < argc; ++i) command_line += (i > 2 ? L" " : L"") + quoted(argv[i]);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started{};
  if (!CreateProcessAsUserW(token, argv[2], command_line.data(), nullptr, nullptr, TRUE,
                            normal ? DEBUG_ONLY_THIS_PROCESS : 0, nullptr, nullptr, &startup,
                            &started)) {
    std::printf("not started: %lu\n", GetLastError());
    return 3;
  }
  if (normal && !prepare_normal_copy(started)) {
    std::printf("the medium answer was not put in place\n");
    TerminateProcess(started.hProcess, 3);
    return 3;
  }
  WaitForSingleObject(started.hProcess, INFINITE);
  DWORD status = 3;
  GetExitCodeProcess(started.hProcess, &status);
  return static_cast<int>(status);
}
