/*
 * Loads the WebView2 loader library, checks that a supported runtime is installed, and shares
 * browser environments between requests with the same data folder and browser arguments. A caller
 * gets a Loader first, since both the runtime check and EnvironmentPool::acquire call through its
 * function pointers. The pool answers through Ready callbacks: at once when the environment
 * exists, otherwise when settle receives the outcome of the asynchronous creation. Requests
 * arriving meanwhile queue on the same entry, so one creation serves them all.
 */
#include "shell/win32/webview2_environment.h"

#include <objbase.h>

#include <algorithm>
#include <cstring>

#include "shell/win32/engine_settings.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {
namespace {

constexpr const wchar_t* LOADER_FILE = L"WebView2Loader.dll";

std::string hresult_text(HRESULT result) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Allocates with CoTaskMemAlloc because COM callers free returned strings with CoTaskMemFree. The
// extra character is the terminator, so an empty text still yields a real buffer and null means
// only that memory ran out.
wchar_t* co_task_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

std::wstring program_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    // A truncated path returns the full buffer size, so only a smaller length proves that the path
    // is complete. Otherwise the buffer doubles, 260 to 520 characters and so on, and the call is
    // repeated.
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

class EnvironmentOptions final
    : public ComObject<ICoreWebView2EnvironmentOptions, IID_ICoreWebView2EnvironmentOptions> {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring target_version)
      : arguments_(std::move(arguments)), target_version_(std::move(target_version)) {}

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
    // A null value is stored as empty text, since building a std::wstring from a null pointer is
    // undefined.
    arguments_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
    return copy_out(language_, value);
  }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
    language_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return copy_out(target_version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override {
    target_version_ = value != nullptr ? value : L"";
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (allow == nullptr) return E_POINTER;
    *allow = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
    // The value is accepted but not kept; the getter reports FALSE whatever was set.
    return S_OK;
  }

 private:
  static HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = co_task_copy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
};

using EnvironmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>;

}  // namespace

Error call_failed(const char* what, HRESULT result) {
  return make_error(std::string(what) + " failed (HRESULT " + hresult_text(result) + ")");
}

Result<Loader> load_loader() {
  const std::wstring path = program_directory() + L"\\" + LOADER_FILE;
  // The full path pins the load to the program's own directory, and the flag makes Windows look
  // for the library's dependencies beside it too.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    // Read before any text is built, because later system calls may overwrite the thread's last
    // error.
    const DWORD code = GetLastError();
    return make_error("the WebView2 loader " + to_utf8(LOADER_FILE) + " could not be loaded from " +
                      to_utf8(path) + " (os error " + std::to_string(code) +
                      "): the installation is broken");
  }
  Loader loader;
  loader.create_environment = reinterpret_cast<decltype(loader.create_environment)>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.available_version =
      reinterpret_cast<decltype(loader.available_version)>(reinterpret_cast<void*>(
          GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (loader.create_environment == nullptr || loader.available_version == nullptr) {
    return make_error("the WebView2 loader " + to_utf8(path) +
                      " lacks its entry points: the installation is broken");
  }
  // The module stays loaded on return; freeing it would leave both function pointers dangling.
  return loader;
}

bool runtime_available(const Loader& loader) {
  wchar_t* version = nullptr;
  // The null folder asks for the installed runtime rather than one at a fixed path. A successful
  // call is not enough: the version found must also pass runtime_version_supported.
  const HRESULT result = loader.available_version(nullptr, &version);
  const std::string text = take_co_task_string(version);
  return SUCCEEDED(result) && runtime_version_supported(text);
}

void EnvironmentPool::acquire(const Loader& loader, const std::wstring& data_folder,
                              const std::string& browser_arguments, Ready ready) {
  const auto found = std::find_if(entries_.begin(), entries_.end(), [&](const auto& entry) {
    return entry->data_folder == data_folder && entry->browser_arguments == browser_arguments;
  });
  if (found != entries_.end()) {
    // Copies the shared pointer because the callback may re-enter the pool and change entries_,
    // which would invalidate the iterator.
    const std::shared_ptr<Entry> entry = *found;
    if (entry->environment) {
      ready(S_OK, entry->environment);
    } else {
      entry->waiting.push_back(std::move(ready));
    }
    return;
  }
  auto entry = std::make_shared<Entry>();
  entry->data_folder = data_folder;
  entry->browser_arguments = browser_arguments;
  entry->waiting.push_back(std::move(ready));
  // Listed before creation starts, so a second request with the same key joins the queue instead
  // of starting another creation.
  entries_.push_back(entry);
  auto options = ComRef<ICoreWebView2EnvironmentOptions>::adopt(
      new EnvironmentOptions(to_wide(browser_arguments), to_wide(MINIMUM_RUNTIME_VERSION)));
  auto made = EnvironmentHandler::make(
      [pool = weak_from_this(), entry](HRESULT result, ICoreWebView2Environment* environment) {
        // The handler holds the entry strongly but the pool weakly. If the pool is gone by
        // completion, nothing is settled and the queued callbacks are dropped uncalled. The pool
        // must be owned by a shared_ptr, or this lock fails every time.
        if (auto alive = pool.lock()) alive->settle(entry, result, environment);
        return S_OK;
      });
  const HRESULT started =
      loader.create_environment(nullptr, data_folder.c_str(), options.get(), made.get());
  // Covers a creation that fails to start, so that waiting callers still get an answer.
  if (FAILED(started)) settle(entry, started, nullptr);
}

// Updates the entry and the list before running any callback, so a callback may call acquire
// again: after success it finds the environment, after failure it starts a new creation.
void EnvironmentPool::settle(const std::shared_ptr<Entry>& entry, HRESULT result,
                             ICoreWebView2Environment* environment) {
  const bool made = SUCCEEDED(result) && environment != nullptr;
  if (made) {
    entry->environment = ComRef<ICoreWebView2Environment>::share(environment);
  } else {
    // The next web view tries again instead of inheriting this failure.
    std::erase(entries_, entry);
    // Success without an environment becomes an error, so no callback sees a success code with a
    // null environment.
    if (SUCCEEDED(result)) result = E_POINTER;
  }
  // Moving the queue out keeps the loop valid if a callback touches the entry, and leaves nothing
  // to call twice should the entry be settled again.
  std::vector<Ready> waiting = std::move(entry->waiting);
  entry->waiting.clear();
  for (auto& ready : waiting) ready(result, entry->environment);
}

void EnvironmentPool::forget(ICoreWebView2Environment* environment) {
  std::erase_if(entries_, [&](const auto& entry) {
    // Entries still being created hold no environment; the first test keeps them, and their
    // queues, even when the argument is null. After a removal, the next acquire with that key
    // creates a fresh environment.
    return entry->environment && entry->environment.get() == environment;
  });
}

}  // namespace vorna::shell::win32
