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

}  // namespace

Result<void> replace_file(const std::filesystem::path& file, std::string_view bytes) {
  // One temporary per process: two copies saving at once never write into each other's file.
  std::filesystem::path temporary = file;
  temporary += L"." + std::to_wstring(::GetCurrentProcessId()) + L".tmp";

  HANDLE handle = ::CreateFileW(temporary.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return io_error("cannot create", temporary);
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
  if (!::MoveFileExW(temporary.c_str(), file.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    Error error = io_error("cannot replace", file);
    ::DeleteFileW(temporary.c_str());
    return error;
  }
  return success();
}

}  // namespace vorna::integration
