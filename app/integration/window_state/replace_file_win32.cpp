#include <windows.h>

#include <algorithm>
#include <string>

#include "app/integration/window_state/replace_file.h"

namespace vorna::integration {
namespace {

Error io_error(const char* what, const std::filesystem::path& path) {
  return make_error(std::string(what) + " " + path.string() + ": error " +
                    std::to_string(::GetLastError()));
}

// Is there a process with this id? One that cannot be opened for lack of rights still is.
bool process_exists(DWORD process_id) {
  HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, process_id);
  if (process == nullptr) return ::GetLastError() != ERROR_INVALID_PARAMETER;
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// "<name>.<pid>.tmp" of a process that no longer exists: a save that was killed midway.
void remove_stale_temporaries(const std::filesystem::path& file) {
  const std::wstring prefix = file.filename().wstring() + L".";
  const std::wstring pattern = (file.parent_path() / (prefix + L"*.tmp")).wstring();
  WIN32_FIND_DATAW found{};
  HANDLE search = ::FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        name.size() <= prefix.size() + 4 || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, L".tmp") != 0) {
      continue;
    }
    const std::wstring digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.empty() || digits.size() > 10 ||
        digits.find_first_not_of(L"0123456789") != std::wstring::npos) {
      continue;
    }
    const unsigned long long id = std::stoull(digits);
    if (id > 0xFFFFFFFFull) continue;
    const DWORD process_id = static_cast<DWORD>(id);
    if (process_id != ::GetCurrentProcessId() && !process_exists(process_id)) {
      ::DeleteFileW((file.parent_path() / name).c_str());
    }
  } while (::FindNextFileW(search, &found));
  ::FindClose(search);
}

// Another program may hold the file for a moment (an antivirus scanner, the search indexer,
// a backup): the same call is tried again, up to SAVE_TRIES times, waiting 25 ms times the
// number of the try that failed, as SQLite's Windows layer does. Any other failure is final.
constexpr int SAVE_TRIES = 10;
constexpr DWORD SAVE_RETRY_STEP_MS = 25;

bool held_by_another_program(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

// Calls `attempt` (true: done) until it succeeds, fails for another reason or runs out of
// tries; GetLastError() tells the last failure's reason.
template <class Attempt>
bool with_retries(Attempt attempt) {
  for (int attempt_number = 1;; ++attempt_number) {
    if (attempt()) return true;
    const DWORD error = ::GetLastError();
    if (attempt_number == SAVE_TRIES || !held_by_another_program(error)) return false;
    ::Sleep(SAVE_RETRY_STEP_MS * static_cast<DWORD>(attempt_number));
  }
}

}  // namespace

Result<void> replace_file(const std::filesystem::path& file, std::string_view bytes) {
  remove_stale_temporaries(file);
  // One temporary per process: two copies saving at once never write into each other's file.
  std::filesystem::path temporary = file;
  temporary += L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";

  HANDLE handle = INVALID_HANDLE_VALUE;
  const bool created = with_retries([&] {
    handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle != INVALID_HANDLE_VALUE;
  });
  if (!created) return io_error("cannot create", temporary);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - written, 1u << 30));
    DWORD done = 0;
    if (!::WriteFile(handle, bytes.data() + written, chunk, &done, nullptr)) {
      Error error = io_error("cannot write", temporary);
      ::CloseHandle(handle);
      ::DeleteFileW(temporary.c_str());
      return error;
    }
    written += done;
  }
  if (!::FlushFileBuffers(handle)) {
    Error error = io_error("cannot flush", temporary);
    ::CloseHandle(handle);
    ::DeleteFileW(temporary.c_str());
    return error;
  }
  ::CloseHandle(handle);
  const bool replaced = with_retries([&] {
    return ::MoveFileExW(temporary.c_str(), file.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
  });
  if (!replaced) {
    // The old file stays as it was.
    Error error = io_error("cannot replace", file);
    ::DeleteFileW(temporary.c_str());
    return error;
  }
  return success();
}

}  // namespace vorna::integration
