// Test double of Microsoft's WebView2Loader.dll with a runtime behind it: the documented
// entry points and a scripted engine that plays a page's part through the same interfaces
// the shell calls. Every call the shell makes and every answer it gives is written, one line
// each, to the file named by VORNA_FAKE_WEBVIEW2_LOG. The vtables are the shell's own
// declarations, so this checks the shell's use of the runtime, not Microsoft's layout.
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "shell/win32/webview2_api.h"

using namespace vorna::shell::win32::wv2;

namespace {

std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else
      out += c;
  }
  return out;
}

void log_line(const std::string& line) {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_LOG", path, MAX_PATH) == 0) return;
  FILE* out = _wfopen(path, L"ab");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", escaped(line).c_str());
  std::fclose(out);
}

wchar_t* co_task_copy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Work for later, as the runtime does it: through the UI thread's message loop.
class Later {
 public:
  static void run(std::function<void()> work) {
    const UINT_PTR id = SetTimer(nullptr, 0, 10, on_timer);
    pending()[id] = std::move(work);
  }

 private:
  static std::map<UINT_PTR, std::function<void()>>& pending() {
    static std::map<UINT_PTR, std::function<void()>> work;
    return work;
  }
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    auto found = pending().find(id);
    if (found == pending().end()) return;
    auto work = std::move(found->second);
    pending().erase(found);
    work();
  }
};

// Reference counting for the fakes; QueryInterface answers IUnknown and the given IIDs.
template <class Interface>
class Fake : public Interface {
 public:
  virtual ~Fake() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || answers(iid)) {
      *out = static_cast<Interface*>(this);
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

 protected:
  virtual bool answers(REFIID) const { return false; }

 private:
  std::atomic<ULONG> references_{1};
};

#define UNUSED_SLOT(name)                     \
  HRESULT STDMETHODCALLTYPE name() override { \
    return E_NOTIMPL;                         \
  }

class FakeSettings final : public Fake<ICoreWebView2Settings9> {
 public:
#define PUT_SETTING(name)                                                   \
  HRESULT STDMETHODCALLTYPE name(BOOL value) override {                     \
    log_line(std::string("settings.") + #name + "=" + (value ? "1" : "0")); \
    return S_OK;                                                            \
  }
  PUT_SETTING(put_IsScriptEnabled)
  PUT_SETTING(put_IsWebMessageEnabled)
  PUT_SETTING(put_IsStatusBarEnabled)
  PUT_SETTING(put_AreDevToolsEnabled)
  PUT_SETTING(put_AreDefaultContextMenusEnabled)
  PUT_SETTING(put_IsZoomControlEnabled)
  PUT_SETTING(put_IsPinchZoomEnabled)
  PUT_SETTING(put_IsSwipeNavigationEnabled)
  PUT_SETTING(put_IsNonClientRegionSupportEnabled)
#undef PUT_SETTING
  UNUSED_SLOT(get_IsScriptEnabled)
  UNUSED_SLOT(get_IsWebMessageEnabled)
  UNUSED_SLOT(get_AreDefaultScriptDialogsEnabled)
  UNUSED_SLOT(put_AreDefaultScriptDialogsEnabled)
  UNUSED_SLOT(get_IsStatusBarEnabled)
  UNUSED_SLOT(get_AreDevToolsEnabled)
  UNUSED_SLOT(get_AreDefaultContextMenusEnabled)
  UNUSED_SLOT(get_AreHostObjectsAllowed)
  UNUSED_SLOT(put_AreHostObjectsAllowed)
  UNUSED_SLOT(get_IsZoomControlEnabled)
  UNUSED_SLOT(get_IsBuiltInErrorPageEnabled)
  UNUSED_SLOT(put_IsBuiltInErrorPageEnabled)
  UNUSED_SLOT(get_UserAgent)
  UNUSED_SLOT(put_UserAgent)
  UNUSED_SLOT(get_AreBrowserAcceleratorKeysEnabled)
  UNUSED_SLOT(put_AreBrowserAcceleratorKeysEnabled)
  UNUSED_SLOT(get_IsPasswordAutosaveEnabled)
  UNUSED_SLOT(put_IsPasswordAutosaveEnabled)
  UNUSED_SLOT(get_IsGeneralAutofillEnabled)
  UNUSED_SLOT(put_IsGeneralAutofillEnabled)
  UNUSED_SLOT(get_IsPinchZoomEnabled)
  UNUSED_SLOT(get_IsSwipeNavigationEnabled)
  UNUSED_SLOT(get_HiddenPdfToolbarItems)
  UNUSED_SLOT(put_HiddenPdfToolbarItems)
  UNUSED_SLOT(get_IsReputationCheckingRequired)
  UNUSED_SLOT(put_IsReputationCheckingRequired)
  UNUSED_SLOT(get_IsNonClientRegionSupportEnabled)

 protected:
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2Settings5) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings6) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings9);
  }
};

class FakeDeferral final : public Fake<ICoreWebView2Deferral> {
 public:
  explicit FakeDeferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (done_) done_();
    done_ = nullptr;
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

class FakeResponse final : public Fake<ICoreWebView2WebResourceResponse> {
 public:
  std::string text;
};

class FakeHeaderIterator final : public Fake<ICoreWebView2HttpHeadersCollectionIterator> {
 public:
  HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
    *name = co_task_copy(L"Accept");
    *value = co_task_copy(L"text/html");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
    *has = done_ ? FALSE : TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
    done_ = true;
    *has = FALSE;
    return S_OK;
  }

 private:
  bool done_ = false;
};

class FakeHeaders final : public Fake<ICoreWebView2HttpRequestHeaders> {
 public:
  UNUSED_SLOT(GetHeader)
  UNUSED_SLOT(GetHeaders)
  UNUSED_SLOT(Contains)
  UNUSED_SLOT(SetHeader)
  UNUSED_SLOT(RemoveHeader)
  HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** it) override {
    *it = new FakeHeaderIterator;
    return S_OK;
  }
};

class FakeRequest final : public Fake<ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
    *method = co_task_copy(L"GET");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new FakeHeaders;
    return S_OK;
  }
  UNUSED_SLOT(put_Uri)
  UNUSED_SLOT(put_Method)
  UNUSED_SLOT(put_Content)

 private:
  std::wstring uri_;
};

class FakeResourceArgs final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::wstring uri) : uri_(std::move(uri)) {}
  ~FakeResourceArgs() override {
    if (response_ != nullptr) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = new FakeRequest(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    if (response != nullptr) response->AddRef();
    if (response_ != nullptr) response_->Release();
    response_ = static_cast<FakeResponse*>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    AddRef();
    *deferral = new FakeDeferral([this] {
      log_line("response " + utf8(uri_.c_str()) + " " +
               (response_ != nullptr ? response_->text : std::string("(none)")));
      Release();
    });
    return S_OK;
  }
  UNUSED_SLOT(get_Response)
  UNUSED_SLOT(get_ResourceContext)

 private:
  std::wstring uri_;
  FakeResponse* response_ = nullptr;
};

class FakeNavigationArgs final : public Fake<ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancelled = cancel != FALSE;
    return S_OK;
  }
  UNUSED_SLOT(get_IsUserInitiated)
  UNUSED_SLOT(get_IsRedirected)
  UNUSED_SLOT(get_RequestHeaders)
  UNUSED_SLOT(get_Cancel)
  UNUSED_SLOT(get_NavigationId)
  bool cancelled = false;

 private:
  std::wstring uri_;
};

class FakeNewWindowArgs final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled_value) override {
    handled = handled_value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override {
    *features = nullptr;
    return E_NOINTERFACE;
  }
  UNUSED_SLOT(put_NewWindow)
  UNUSED_SLOT(get_NewWindow)
  UNUSED_SLOT(get_Handled)
  UNUSED_SLOT(get_IsUserInitiated)
  UNUSED_SLOT(GetDeferral)
  bool handled = false;

 private:
  std::wstring uri_;
};

class FakeMessageArgs final : public Fake<ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::wstring source, std::wstring json)
      : source_(std::move(source)), json_(std::move(json)) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = co_task_copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override {
    *json = co_task_copy(json_);
    return S_OK;
  }
  UNUSED_SLOT(TryGetWebMessageAsString)

 private:
  std::wstring source_;
  std::wstring json_;
};

class FakeWebView final : public Fake<ICoreWebView2> {
 public:
  ~FakeWebView() override {
    for (IUnknown* handler : handlers_) handler->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = new FakeSettings;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = co_task_copy(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    log_line("navigate " + utf8(uri));
    const std::wstring target = uri;
    AddRef();
    Later::run([this, target] {
      play_page(target);
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventToken* token) override {
    return keep(h, navigation_, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventToken* token) override {
    return keep(h, new_window_, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventToken* token) override {
    return keep(h, message_, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventToken* token) override {
    return keep(h, resource_, token);
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, int context) override {
    log_line("filter " + utf8(uri) + " " + std::to_string(context));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = utf8(script);
    log_line("script " + std::to_string(text.size()) + " " + text.substr(0, 60));
    handler->AddRef();
    Later::run([handler] {
      handler->Invoke(S_OK, L"script-id");
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    log_line("reply " + utf8(json));
    return S_OK;
  }
  UNUSED_SLOT(NavigateToString)
  UNUSED_SLOT(remove_NavigationStarting)
  UNUSED_SLOT(add_ContentLoading)
  UNUSED_SLOT(remove_ContentLoading)
  UNUSED_SLOT(add_SourceChanged)
  UNUSED_SLOT(remove_SourceChanged)
  UNUSED_SLOT(add_HistoryChanged)
  UNUSED_SLOT(remove_HistoryChanged)
  UNUSED_SLOT(add_NavigationCompleted)
  UNUSED_SLOT(remove_NavigationCompleted)
  UNUSED_SLOT(add_FrameNavigationStarting)
  UNUSED_SLOT(remove_FrameNavigationStarting)
  UNUSED_SLOT(add_FrameNavigationCompleted)
  UNUSED_SLOT(remove_FrameNavigationCompleted)
  UNUSED_SLOT(add_ScriptDialogOpening)
  UNUSED_SLOT(remove_ScriptDialogOpening)
  UNUSED_SLOT(add_PermissionRequested)
  UNUSED_SLOT(remove_PermissionRequested)
  UNUSED_SLOT(add_ProcessFailed)
  UNUSED_SLOT(remove_ProcessFailed)
  UNUSED_SLOT(RemoveScriptToExecuteOnDocumentCreated)
  UNUSED_SLOT(ExecuteScript)
  UNUSED_SLOT(CapturePreview)
  UNUSED_SLOT(Reload)
  UNUSED_SLOT(PostWebMessageAsString)
  UNUSED_SLOT(remove_WebMessageReceived)
  UNUSED_SLOT(CallDevToolsProtocolMethod)
  UNUSED_SLOT(get_BrowserProcessId)
  UNUSED_SLOT(get_CanGoBack)
  UNUSED_SLOT(get_CanGoForward)
  UNUSED_SLOT(GoBack)
  UNUSED_SLOT(GoForward)
  UNUSED_SLOT(GetDevToolsProtocolEventReceiver)
  UNUSED_SLOT(Stop)
  UNUSED_SLOT(remove_NewWindowRequested)
  UNUSED_SLOT(add_DocumentTitleChanged)
  UNUSED_SLOT(remove_DocumentTitleChanged)
  UNUSED_SLOT(get_DocumentTitle)
  UNUSED_SLOT(AddHostObjectToScript)
  UNUSED_SLOT(RemoveHostObjectFromScript)
  UNUSED_SLOT(OpenDevToolsWindow)
  UNUSED_SLOT(add_ContainsFullScreenElementChanged)
  UNUSED_SLOT(remove_ContainsFullScreenElementChanged)
  UNUSED_SLOT(get_ContainsFullScreenElement)
  UNUSED_SLOT(remove_WebResourceRequested)

 private:
  template <class Handler>
  HRESULT keep(Handler* handler, Handler*& slot, EventToken* token) {
    handler->AddRef();
    handlers_.push_back(handler);
    slot = handler;
    if (token != nullptr) token->value = static_cast<std::int64_t>(handlers_.size());
    return S_OK;
  }

  bool navigation_allowed(const std::wstring& uri) {
    auto* args = new FakeNavigationArgs(uri);
    if (navigation_ != nullptr) navigation_->Invoke(this, args);
    const bool cancelled = args->cancelled;
    args->Release();
    log_line("navigation " + utf8(uri.c_str()) + (cancelled ? " cancelled" : " allowed"));
    return !cancelled;
  }

  void request(const std::wstring& uri) {
    auto* args = new FakeResourceArgs(uri);
    if (resource_ != nullptr) resource_->Invoke(this, args);
    args->Release();
  }

  // What a page does once loaded: ask for its script, try a host request, open a link and a
  // popup elsewhere.
  void play_page(const std::wstring& target) {
    if (!navigation_allowed(target)) return;
    source_ = target;
    if (target.rfind(L"http://vorna.localhost/", 0) == 0) {
      request(target);
      request(L"http://vorna.localhost/offline.js");
    }
    auto* message = new FakeMessageArgs(
        source_,
        L"{\"__vornaIpc\":1,\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":"
        L"\"https://example.com/\"}}");
    if (message_ != nullptr) message_->Invoke(this, message);
    message->Release();
    navigation_allowed(L"https://example.com/elsewhere?from=vorna");
    auto* popup = new FakeNewWindowArgs(L"https://example.com/popup?from=vorna");
    if (new_window_ != nullptr) new_window_->Invoke(this, popup);
    log_line(std::string("new-window https://example.com/popup?from=vorna ") +
             (popup->handled ? "handled" : "left to the engine"));
    popup->Release();
    log_line("page played");
  }

  std::vector<IUnknown*> handlers_;
  ICoreWebView2NavigationStartingEventHandler* navigation_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window_ = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message_ = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource_ = nullptr;
  std::wstring source_ = L"about:blank";
};

class FakeController final : public Fake<ICoreWebView2Controller> {
 public:
  FakeController() : webview_(new FakeWebView) {}
  ~FakeController() override { webview_->Release(); }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    log_line(std::string("controller.visible ") + (visible ? "1" : "0"));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    log_line("controller.bounds " + std::to_string(bounds.right - bounds.left) + "x" +
             std::to_string(bounds.bottom - bounds.top));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log_line("controller.close");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    webview_->AddRef();
    *webview = webview_;
    return S_OK;
  }
  UNUSED_SLOT(get_IsVisible)
  UNUSED_SLOT(get_Bounds)
  UNUSED_SLOT(get_ZoomFactor)
  UNUSED_SLOT(put_ZoomFactor)
  UNUSED_SLOT(add_ZoomFactorChanged)
  UNUSED_SLOT(remove_ZoomFactorChanged)
  UNUSED_SLOT(SetBoundsAndZoomFactor)
  UNUSED_SLOT(add_MoveFocusRequested)
  UNUSED_SLOT(remove_MoveFocusRequested)
  UNUSED_SLOT(add_GotFocus)
  UNUSED_SLOT(remove_GotFocus)
  UNUSED_SLOT(add_LostFocus)
  UNUSED_SLOT(remove_LostFocus)
  UNUSED_SLOT(add_AcceleratorKeyPressed)
  UNUSED_SLOT(remove_AcceleratorKeyPressed)
  UNUSED_SLOT(get_ParentWindow)
  UNUSED_SLOT(put_ParentWindow)

 private:
  FakeWebView* webview_;
};

class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    log_line(std::string("controller.create parent ") + (IsWindow(parent) ? "window" : "none"));
    handler->AddRef();
    Later::run([handler] {
      auto* controller = new FakeController;
      handler->Invoke(S_OK, controller);
      controller->Release();
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    auto* response = new FakeResponse;
    std::string body;
    if (content != nullptr) {
      char buffer[4096];
      ULONG read = 0;
      while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) {
        body.append(buffer, read);
      }
    }
    response->text = std::to_string(status) + " " + utf8(reason) + " | " + utf8(headers) + " | " +
                     std::to_string(body.size()) + " bytes | " + body.substr(0, 80);
    *out = response;
    return S_OK;
  }
};

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
  log_line(std::string("version asked, folder ") + (folder == nullptr ? "default" : utf8(folder)));
  *version = co_task_copy(L"120.0.2210.91");
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log_line(std::string("environment folder ") + (folder == nullptr ? "default" : utf8(folder)));
  log_line("environment data " + utf8(user_data));
  wchar_t* arguments = nullptr;
  wchar_t* target = nullptr;
  if (options != nullptr) {
    options->get_AdditionalBrowserArguments(&arguments);
    options->get_TargetCompatibleBrowserVersion(&target);
  }
  log_line("environment arguments " + utf8(arguments));
  log_line("environment target " + utf8(target));
  CoTaskMemFree(arguments);
  CoTaskMemFree(target);
  handler->AddRef();
  Later::run([handler] {
    auto* environment = new FakeEnvironment;
    handler->Invoke(S_OK, environment);
    environment->Release();
    handler->Release();
  });
  return S_OK;
}
