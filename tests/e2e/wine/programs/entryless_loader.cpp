// Test double of Microsoft's WebView2Loader.dll: the documented entry points, reporting that
// no WebView2 runtime is installed.
#include <windows.h>

namespace {
constexpr HRESULT NO_RUNTIME = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  if (version != nullptr) *version = nullptr;
  return NO_RUNTIME;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR, PCWSTR, IUnknown*, IUnknown*) {
  return NO_RUNTIME;
}
