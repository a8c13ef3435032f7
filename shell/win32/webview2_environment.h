// Microsoft's loader beside the program, and the WebView2 environments made through it: one
// per web data folder for the whole process, shared by every web view that keeps its data there
// (the runtime allows one browser process per folder, and a web view supplied for a page's new
// window must come from the environment of the page that opened it).
#pragma once

#include <windows.h>

#include "WebView2.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "shell/win32/com_ref.h"

namespace vorna::shell::win32 {

// Entry points of WebView2Loader.dll, typed from the SDK's own declarations.
struct Loader {
  decltype(&CreateCoreWebView2EnvironmentWithOptions) create_environment = nullptr;
  decltype(&GetAvailableCoreWebView2BrowserVersionString) available_version = nullptr;
};

// The loader is part of the installation: only the copy beside the program counts.
Result<Loader> load_loader();

// A runtime of MINIMUM_RUNTIME_VERSION or newer is installed.
bool runtime_available(const Loader& loader);

Error call_failed(const char* what, HRESULT result);

class EnvironmentPool final : public std::enable_shared_from_this<EnvironmentPool> {
 public:
  // Made with std::make_shared: answers of the runtime reach the pool only while it lives.
  using Ready = std::function<void(HRESULT result, ComRef<ICoreWebView2Environment> environment)>;

  // Hands the folder's environment to ready, making it first if need be. Callers asking while
  // it is being made wait for the same one. ready may run before acquire returns.
  void acquire(const Loader& loader, const std::wstring& data_folder,
               const std::string& browser_arguments, Ready ready);

  // The environment lost its browser process: the next web view gets a new one.
  void forget(ICoreWebView2Environment* environment);

 private:
  struct Entry {
    std::wstring data_folder;
    std::string browser_arguments;
    ComRef<ICoreWebView2Environment> environment;
    std::vector<Ready> waiting;
  };
  void settle(const std::shared_ptr<Entry>& entry, HRESULT result,
              ICoreWebView2Environment* environment);

  std::vector<std::shared_ptr<Entry>> entries_;
};

}  // namespace vorna::shell::win32
