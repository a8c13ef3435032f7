#include "shell/win32/webview2_engine.h"

#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "shell/win32/com_ref.h"
#include "shell/win32/message_pump.h"
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/webview2_api.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {
namespace {

using namespace wv2;

constexpr const wchar_t* LOADER_FILE = L"WebView2Loader.dll";

std::string hresult_text(HRESULT result) {
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

Error call_failed(const char* what, HRESULT result) {
  return make_error(std::string(what) + " failed (HRESULT " + hresult_text(result) + ")");
}

wchar_t* co_task_copy(const std::wstring& text) {
  const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(bytes));
  if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
  return copy;
}

struct Loader {
  CreateEnvironmentWithOptionsFunction create_environment = nullptr;
  GetAvailableBrowserVersionFunction available_version = nullptr;
};

std::wstring program_directory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    path.resize(path.size() * 2);
  }
  const auto slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

// The loader is part of the installation: only the copy beside the program counts.
Result<Loader> load_loader() {
  const std::wstring path = program_directory() + L"\\" + LOADER_FILE;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) {
    const DWORD code = GetLastError();
    return make_error("the WebView2 loader " + to_utf8(LOADER_FILE) + " could not be loaded from " +
                      to_utf8(path) + " (os error " + std::to_string(code) +
                      "): the installation is broken");
  }
  Loader loader;
  loader.create_environment = reinterpret_cast<CreateEnvironmentWithOptionsFunction>(
      reinterpret_cast<void*>(GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions")));
  loader.available_version =
      reinterpret_cast<GetAvailableBrowserVersionFunction>(reinterpret_cast<void*>(
          GetProcAddress(module, "GetAvailableCoreWebView2BrowserVersionString")));
  if (loader.create_environment == nullptr || loader.available_version == nullptr) {
    return make_error("the WebView2 loader " + to_utf8(path) +
                      " lacks its entry points: the installation is broken");
  }
  return loader;
}

bool runtime_available(const Loader& loader) {
  wchar_t* version = nullptr;
  const HRESULT result = loader.available_version(nullptr, &version);
  const std::string text = take_co_task_string(version);
  return SUCCEEDED(result) && runtime_version_supported(text);
}

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  EnvironmentOptions(std::wstring arguments, std::wstring target_version)
      : arguments_(std::move(arguments)), target_version_(std::move(target_version)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
      AddRef();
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

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return copy_out(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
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
    return S_OK;
  }

 private:
  static HRESULT copy_out(const std::wstring& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = co_task_copy(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  std::atomic<ULONG> references_{1};
  std::wstring arguments_;
  std::wstring language_;
  std::wstring target_version_;
};

using EnvironmentHandler = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>;
using ControllerHandler = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  HRESULT, ICoreWebView2Controller*>;
using NavigationStartingHandler =
    Handler<ICoreWebView2NavigationStartingEventHandler,
            IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationStartingEventArgs*>;
using NewWindowHandler = Handler<ICoreWebView2NewWindowRequestedEventHandler,
                                 IID_ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                                 ICoreWebView2NewWindowRequestedEventArgs*>;
using WebMessageHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                  IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebMessageReceivedEventArgs*>;
using ResourceHandler = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebResourceRequestedEventArgs*>;
using ScriptAddedHandler =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

// The outcome of one asynchronous runtime call.
template <class T>
struct Completion {
  bool done = false;
  HRESULT outcome = E_FAIL;
  ComRef<T> value;

  void finish(HRESULT result, T* made) {
    outcome = result;
    if (SUCCEEDED(result)) value = ComRef<T>::share(made);
    done = true;
  }
};

Result<void> check(const char* what, HRESULT result) {
  if (FAILED(result)) return call_failed(what, result);
  return success();
}

Result<void> apply_settings(ICoreWebView2* webview, const EngineSettings& wanted) {
  ComRef<ICoreWebView2Settings> settings;
  if (auto got = check("get_Settings", webview->get_Settings(settings.put())); !got) return got;
  const auto flag = [](bool on) { return on ? TRUE : FALSE; };
  const std::pair<const char*, HRESULT> calls[] = {
      {"put_IsScriptEnabled", settings->put_IsScriptEnabled(flag(wanted.scripts))},
      {"put_IsWebMessageEnabled", settings->put_IsWebMessageEnabled(flag(wanted.web_messages))},
      {"put_IsStatusBarEnabled", settings->put_IsStatusBarEnabled(flag(wanted.status_bar))},
      {"put_AreDevToolsEnabled", settings->put_AreDevToolsEnabled(flag(wanted.dev_tools))},
      {"put_AreDefaultContextMenusEnabled",
       settings->put_AreDefaultContextMenusEnabled(flag(wanted.default_context_menus))},
      {"put_IsZoomControlEnabled", settings->put_IsZoomControlEnabled(flag(wanted.zoom_control))},
  };
  for (const auto& [what, result] : calls) {
    if (auto ok = check(what, result); !ok) return ok;
  }
  // Later settings exist only on newer runtimes; an older runtime simply lacks the switch.
  if (auto settings5 = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5)) {
    if (auto ok = check("put_IsPinchZoomEnabled",
                        settings5->put_IsPinchZoomEnabled(flag(wanted.pinch_zoom)));
        !ok) {
      return ok;
    }
  }
  if (auto settings6 = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6)) {
    if (auto ok = check("put_IsSwipeNavigationEnabled",
                        settings6->put_IsSwipeNavigationEnabled(flag(wanted.swipe_navigation)));
        !ok) {
      return ok;
    }
  }
  if (auto settings9 = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9)) {
    if (auto ok =
            check("put_IsNonClientRegionSupportEnabled",
                  settings9->put_IsNonClientRegionSupportEnabled(flag(wanted.non_client_regions)));
        !ok) {
      return ok;
    }
  }
  return success();
}

std::vector<Header> request_headers(ICoreWebView2WebResourceRequest* request) {
  std::vector<Header> headers;
  ComRef<ICoreWebView2HttpRequestHeaders> collection;
  if (FAILED(request->get_Headers(collection.put())) || !collection) return headers;
  ComRef<ICoreWebView2HttpHeadersCollectionIterator> it;
  if (FAILED(collection->GetIterator(it.put())) || !it) return headers;
  BOOL has = FALSE;
  while (SUCCEEDED(it->get_HasCurrentHeader(&has)) && has) {
    wchar_t* name = nullptr;
    wchar_t* value = nullptr;
    if (SUCCEEDED(it->GetCurrentHeader(&name, &value))) {
      std::string name_text = take_co_task_string(name);
      headers.emplace_back(std::move(name_text), take_co_task_string(value));
    }
    BOOL next = FALSE;
    if (FAILED(it->MoveNext(&next)) || !next) break;
  }
  return headers;
}

std::string request_body(ICoreWebView2WebResourceRequest* request) {
  std::string body;
  ComRef<IStream> stream;
  if (FAILED(request->get_Content(stream.put())) || !stream) return body;
  char buffer[4096];
  ULONG read = 0;
  while (SUCCEEDED(stream->Read(buffer, sizeof buffer, &read)) && read > 0) {
    body.append(buffer, read);
  }
  return body;
}

class WebView2Engine final : public WebViewEngine {
 public:
  explicit WebView2Engine(Loader loader) : loader_(loader) {}
  ~WebView2Engine() override { close(); }

  Result<void> create(HWND parent, const EngineSetup& setup, WebViewHost& host,
                      const std::string& start_url) override {
    host_ = &host;
    auto options = ComRef<ICoreWebView2EnvironmentOptions>::adopt(
        new EnvironmentOptions(to_wide(setup.browser_arguments), to_wide(MINIMUM_RUNTIME_VERSION)));

    // Each completion may come after the wait was given up (a quit during creation): it
    // writes only into state it shares.
    auto environment_state = std::make_shared<Completion<ICoreWebView2Environment>>();
    auto environment_done = EnvironmentHandler::make(
        [environment_state](HRESULT result, ICoreWebView2Environment* environment) {
          environment_state->finish(result, environment);
          return S_OK;
        });
    HRESULT started = loader_.create_environment(nullptr, setup.data_folder.c_str(), options.get(),
                                                 environment_done.get());
    if (FAILED(started)) return call_failed("CreateCoreWebView2EnvironmentWithOptions", started);
    if (!pump_messages_until([&] { return environment_state->done; })) {
      return make_error("the loop was asked to quit");
    }
    if (FAILED(environment_state->outcome) || !environment_state->value) {
      return call_failed("creating the WebView2 environment", environment_state->outcome);
    }
    environment_ = environment_state->value;

    auto controller_state = std::make_shared<Completion<ICoreWebView2Controller>>();
    auto controller_done = ControllerHandler::make(
        [controller_state](HRESULT result, ICoreWebView2Controller* controller) {
          controller_state->finish(result, controller);
          return S_OK;
        });
    started = environment_->CreateCoreWebView2Controller(parent, controller_done.get());
    if (FAILED(started)) return call_failed("CreateCoreWebView2Controller", started);
    if (!pump_messages_until([&] { return controller_state->done; })) {
      return make_error("the loop was asked to quit");
    }
    if (FAILED(controller_state->outcome) || !controller_state->value) {
      return call_failed("creating the WebView2 controller", controller_state->outcome);
    }
    controller_ = controller_state->value;
    if (auto ok = check("get_CoreWebView2", controller_->get_CoreWebView2(webview_.put())); !ok) {
      return ok;
    }

    if (auto ok = apply_settings(webview_.get(), setup.settings); !ok) return ok;
    if (auto ok = install_handlers(); !ok) return ok;
    for (const auto& script : host.document_start_scripts()) {
      if (auto ok = add_script(script); !ok) return ok;
    }

    RECT bounds{};
    GetClientRect(parent, &bounds);
    set_bounds(bounds);
    controller_->put_IsVisible(TRUE);
    return check("Navigate", webview_->Navigate(to_wide(start_url).c_str()));
  }

  void set_bounds(const RECT& bounds) override {
    if (controller_) controller_->put_Bounds(bounds);
  }
  void parent_moved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }
  void focus() override {
    if (controller_) controller_->MoveFocus(MOVE_FOCUS_REASON_PROGRAMMATIC);
  }
  Result<std::string> url() const override {
    if (!webview_) return make_error("the web view is closed");
    wchar_t* source = nullptr;
    if (auto ok = check("get_Source", webview_->get_Source(&source)); !ok) return ok.error();
    return take_co_task_string(source);
  }
  void close() override {
    // Answers still on their way find no web view and are dropped.
    alive_->store(false);
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    environment_.reset();
  }

 private:
  Result<void> add_script(const std::string& script) {
    auto state = std::make_shared<Completion<IUnknown>>();
    auto added = ScriptAddedHandler::make([state](HRESULT result, LPCWSTR) {
      state->finish(result, nullptr);
      return S_OK;
    });
    const HRESULT started =
        webview_->AddScriptToExecuteOnDocumentCreated(to_wide(script).c_str(), added.get());
    if (FAILED(started)) return call_failed("AddScriptToExecuteOnDocumentCreated", started);
    if (!pump_messages_until([&] { return state->done; })) {
      return make_error("the loop was asked to quit");
    }
    const HRESULT outcome = state->outcome;
    return check("AddScriptToExecuteOnDocumentCreated", outcome);
  }

  Result<void> install_handlers() {
    EventToken token{};
    auto navigation = NavigationStartingHandler::make(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          wchar_t* uri = nullptr;
          if (FAILED(args->get_Uri(&uri))) return S_OK;
          if (!host_->allow_navigation(take_co_task_string(uri))) args->put_Cancel(TRUE);
          return S_OK;
        });
    if (auto ok = check("add_NavigationStarting",
                        webview_->add_NavigationStarting(navigation.get(), &token));
        !ok) {
      return ok;
    }

    auto new_window = NewWindowHandler::make(
        [this](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
          wchar_t* uri = nullptr;
          if (FAILED(args->get_Uri(&uri))) return S_OK;
          const std::string url = take_co_task_string(uri);
          if (host_->handle_new_window(url, window_features(args))) args->put_Handled(TRUE);
          return S_OK;
        });
    if (auto ok = check("add_NewWindowRequested",
                        webview_->add_NewWindowRequested(new_window.get(), &token));
        !ok) {
      return ok;
    }

    auto message = WebMessageHandler::make(
        [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          wchar_t* json = nullptr;
          wchar_t* source = nullptr;
          if (FAILED(args->get_WebMessageAsJson(&json))) return S_OK;
          const std::string text = take_co_task_string(json);
          args->get_Source(&source);
          auto alive = alive_;
          host_->receive_web_message(text, take_co_task_string(source),
                                     [this, alive](std::string reply) {
                                       if (!alive->load() || !webview_) return;
                                       webview_->PostWebMessageAsJson(to_wide(reply).c_str());
                                     });
          return S_OK;
        });
    if (auto ok = check("add_WebMessageReceived",
                        webview_->add_WebMessageReceived(message.get(), &token));
        !ok) {
      return ok;
    }

    if (auto ok = check("AddWebResourceRequestedFilter",
                        webview_->AddWebResourceRequestedFilter(
                            to_wide(INTERNAL_REQUEST_FILTER).c_str(), WEB_RESOURCE_CONTEXT_ALL));
        !ok) {
      return ok;
    }
    auto resource = ResourceHandler::make(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          answer_resource_request(args);
          return S_OK;
        });
    return check("add_WebResourceRequested",
                 webview_->add_WebResourceRequested(resource.get(), &token));
  }

  static WindowFeatures window_features(ICoreWebView2NewWindowRequestedEventArgs* args) {
    WindowFeatures features;
    ComRef<ICoreWebView2WindowFeatures> requested;
    if (FAILED(args->get_WindowFeatures(requested.put())) || !requested) return features;
    BOOL has = FALSE;
    UINT32 a = 0, b = 0;
    if (SUCCEEDED(requested->get_HasSize(&has)) && has && SUCCEEDED(requested->get_Width(&a)) &&
        SUCCEEDED(requested->get_Height(&b))) {
      features.size = PhysicalSize{a, b};
    }
    if (SUCCEEDED(requested->get_HasPosition(&has)) && has && SUCCEEDED(requested->get_Left(&a)) &&
        SUCCEEDED(requested->get_Top(&b))) {
      features.position =
          PhysicalPosition{static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
    }
    return features;
  }

  void answer_resource_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComRef<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return;
    wchar_t* uri = nullptr;
    if (FAILED(request->get_Uri(&uri))) return;
    HttpRequest http;
    http.url = take_co_task_string(uri);
    // The filter is a wildcard; the host decides what is really ours.
    if (!WebViewHost::is_internal_url(http.url)) return;
    wchar_t* method = nullptr;
    if (SUCCEEDED(request->get_Method(&method))) http.method = take_co_task_string(method);
    http.headers = request_headers(request.get());
    http.body = request_body(request.get());

    ComRef<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral) return;
    auto held_args = ComRef<ICoreWebView2WebResourceRequestedEventArgs>::share(args);
    auto alive = alive_;
    host_->answer_internal_request(std::move(http),
                                   [this, alive, held_args, deferral](HttpResponse response) {
                                     if (alive->load() && environment_) {
                                       if (auto made = make_response(response))
                                         held_args->put_Response(made.get());
                                     }
                                     deferral->Complete();
                                   });
  }

  ComRef<ICoreWebView2WebResourceResponse> make_response(const HttpResponse& response) {
    ComRef<ICoreWebView2WebResourceResponse> made;
    auto stream = ComRef<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(response.body.data()),
                          static_cast<UINT>(response.body.size())));
    if (!stream) return made;
    // The raw header text CreateWebResourceResponse takes: "name: value" lines, each ended by
    // a line feed.
    std::string headers;
    for (const auto& [name, value] : response.headers) headers += name + ": " + value + "\n";
    environment_->CreateWebResourceResponse(stream.get(), response.status,
                                            to_wide(response.reason).c_str(),
                                            to_wide(headers).c_str(), made.put());
    return made;
  }

  Loader loader_;
  WebViewHost* host_ = nullptr;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
};

}  // namespace

EngineFactory webview2_engine_factory() {
  return []() -> Result<std::unique_ptr<WebViewEngine>> {
    auto loader = load_loader();
    if (!loader) return loader.error();
    if (!runtime_available(*loader)) {
      show_missing_runtime_dialog();
      return make_error("Could not find the WebView2 Runtime.");
    }
    return std::unique_ptr<WebViewEngine>(new WebView2Engine(*loader));
  };
}

}  // namespace vorna::shell::win32
