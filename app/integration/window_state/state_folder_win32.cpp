#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include "app/integration/window_state/state_folder.h"

namespace vorna::integration {

Result<std::filesystem::path> state_folder(std::string_view identifier) {
  PWSTR roaming = nullptr;
  const HRESULT hr = ::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming);
  if (FAILED(hr) || roaming == nullptr) {
    if (roaming != nullptr) ::CoTaskMemFree(roaming);
    return make_error("the roaming application-data folder is unavailable");
  }
  std::filesystem::path base(roaming);
  ::CoTaskMemFree(roaming);
  // The identifier is ASCII, so its UTF-8 bytes are its UTF-16 units.
  return base / std::filesystem::path(std::wstring(identifier.begin(), identifier.end()));
}

}  // namespace vorna::integration
