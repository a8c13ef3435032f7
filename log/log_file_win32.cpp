#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "log/log_file.h"

namespace vorna::log {

std::optional<std::filesystem::path> log_folder(std::string_view identifier) {
  // The local folder, never the roaming one: the log belongs to this machine, beside the web
  // data folder.
  PWSTR local = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &local);
  if (FAILED(hr) || local == nullptr) {
    if (local != nullptr) ::CoTaskMemFree(local);
    return std::nullopt;
  }
  std::filesystem::path base(local);
  ::CoTaskMemFree(local);
  // The identifier is ASCII, so its UTF-8 bytes are its UTF-16 units.
  return base / std::filesystem::path(std::wstring(identifier.begin(), identifier.end()));
}

LocalTime local_now() {
  FILETIME utc_file{};
  ::GetSystemTimeAsFileTime(&utc_file);
  FILETIME local_file{};
  SYSTEMTIME local{};
  if (!::FileTimeToLocalFileTime(&utc_file, &local_file) ||
      !::FileTimeToSystemTime(&local_file, &local)) {
    local_file = utc_file;
    ::FileTimeToSystemTime(&utc_file, &local);
  }
  auto ticks = [](const FILETIME& t) {
    return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                  t.dwLowDateTime);
  };
  LocalTime time;
  time.year = local.wYear;
  time.month = local.wMonth;
  time.day = local.wDay;
  time.hour = local.wHour;
  time.minute = local.wMinute;
  time.second = local.wSecond;
  time.millisecond = local.wMilliseconds;
  // 100 ns ticks; the offset is a whole number of minutes.
  const long long difference = ticks(local_file) - ticks(utc_file);
  time.utc_offset_minutes =
      static_cast<int>((difference + (difference < 0 ? -300000000LL : 300000000LL)) / 600000000LL);
  return time;
}

std::unique_ptr<LogFile> LogFile::open_append(const std::filesystem::path& file) {
  // Append rights only: every write goes to the end of the file as a whole. Delete sharing
  // lets the first copy roll the file while a later one still holds it open.
  HANDLE handle = ::CreateFileW(file.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<LogFile>(new LogFile(reinterpret_cast<std::intptr_t>(handle)));
}

LogFile::~LogFile() {
  ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void LogFile::append(std::string_view text) const {
  DWORD written = 0;
  ::WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), static_cast<DWORD>(text.size()),
              &written, nullptr);
}

std::optional<std::uintmax_t> LogFile::size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size)) return std::nullopt;
  return static_cast<std::uintmax_t>(size.QuadPart);
}

}  // namespace vorna::log
