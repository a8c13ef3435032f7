// Reveal on Windows: each item selected in its folder by the shell.
// win32_text.h brings <windows.h>, which the shell headers need first.
#include "app/integration/opener/win32_text.h"

#include <shlobj.h>

#include "app/integration/opener/reveal_items.h"

namespace vorna::integration {
namespace {

Result<std::wstring> full_path(const std::string& path) {
  auto wide = win32::widen(path);
  if (!wide) return wide.error();
  if (wide->empty()) return make_error("cannot make an empty path absolute");
  DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
  if (size == 0) return win32::os_error(GetLastError());
  std::wstring absolute(size, L'\0');
  const DWORD length = GetFullPathNameW(wide->c_str(), size, absolute.data(), nullptr);
  if (length == 0 || length >= size) return win32::os_error(GetLastError());
  absolute.resize(length);
  return absolute;
}

Result<void> reveal_one(const std::string& path) {
  auto absolute = full_path(path);
  if (!absolute) return absolute.error();
  if (GetFileAttributesW(absolute->c_str()) == INVALID_FILE_ATTRIBUTES) {
    return win32::os_error(GetLastError());
  }
  PIDLIST_ABSOLUTE item = ILCreateFromPathW(absolute->c_str());
  if (item == nullptr) return win32::os_error(GetLastError());
  // The folder is the item's list without its last part; the item is selected in it.
  PIDLIST_ABSOLUTE folder = ILClone(item);
  if (folder == nullptr || !ILRemoveLastID(reinterpret_cast<PUIDLIST_RELATIVE>(folder))) {
    ILFree(folder);
    ILFree(item);
    return make_error("cannot find the folder of " + path);
  }
  PCUITEMID_CHILD items[] = {ILFindLastID(reinterpret_cast<PCUIDLIST_RELATIVE>(item))};
  const HRESULT result = SHOpenFolderAndSelectItems(folder, 1, items, 0);
  ILFree(folder);
  ILFree(item);
  if (result != S_OK) return win32::os_error(static_cast<DWORD>(result));
  return success();
}

}  // namespace

Result<void> reveal_items(const std::vector<std::string>& paths) {
  if (paths.empty()) return make_error("no path to reveal");
  (void)CoInitialize(nullptr);
  for (const std::string& path : paths) {
    if (auto shown = reveal_one(path); !shown) return shown.error();
  }
  return success();
}

}  // namespace vorna::integration
