#include "shell/win32/webview2_engine.h"

#include <windows.h>

#include <objbase.h>
#include <shlwapi.h>

// Microsoft's WebView2 SDK (restored by the build; see cmake/webview2_sdk.cmake).
#include "WebView2.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/core/crash_reload_guard.h"
#include "shell/win32/com_ref.h"
#include "shell/win32/message_pump.h"
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {
namespace {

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

// Entry points of WebView2Loader.dll, typed from the SDK's own declarations.
using CreateEnvironmentWithOptionsFunction = decltype(&CreateCoreWebView2EnvironmentWithOptions);
using GetAvailableBrowserVersionFunction = decltype(&GetAvailableCoreWebView2BrowserVersionString);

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
using ProcessFailedHandler =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using NavigationCompletedHandler =
    Handler<ICoreWebView2NavigationCompletedEventHandler,
            IID_ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
            ICoreWebView2NavigationCompletedEventArgs*>;
using ScriptAddedHandler =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;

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

// How the web view comes back when the runtime loses one of its processes.
enum class Recovery { None, Reload, Recreate };

Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return Recovery::Reload;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return Recovery::Recreate;
    default:
      // A frame's, a utility's or the GPU's process: the runtime copes, the page goes on.
      return Recovery::None;
  }
}

class WebView2Engine final : public WebViewEngine {
 public:
  explicit WebView2Engine(Loader loader) : loader_(loader) {}
  ~WebView2Engine() override { close(); }

  Result<void> create(HWND parent, const EngineSetup& setup, WebViewHost& host,
                      const std::string& start_url) override {
    host_ = &host;
    parent_ = parent;
    setup_ = setup;
    shown_url_ = start_url;
    auto outcome = std::make_shared<std::optional<Result<void>>>();
    build(start_url, [outcome](Result<void> built) { *outcome = std::move(built); });
    if (!pump_messages_until([&] { return outcome->has_value(); })) {
      return make_error("the loop was asked to quit");
    }
    return **outcome;
  }

  void set_bounds(const RECT& bounds) override {
    if (controller_) controller_->put_Bounds(bounds);
  }
  void parent_moved() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }
  void focus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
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
    release_web_view();
  }

 private:
  // One build of the web view: environment, controller, settings, handlers, scripts, then the
  // first navigation. Each step is a completion of the runtime; a completion that arrives after
  // the engine was closed or rebuilt belongs to an old generation and does nothing.
  void build(const std::string& url, std::function<void(Result<void>)> finished) {
    const unsigned generation = ++generation_;
    auto current = [this, alive = alive_, generation] {
      return alive->load() && generation == generation_;
    };
    auto options = ComRef<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions(
        to_wide(setup_.browser_arguments), to_wide(MINIMUM_RUNTIME_VERSION)));
    auto environment_done = EnvironmentHandler::make(
        [this, current, url, finished](HRESULT result, ICoreWebView2Environment* environment) {
          if (!current()) return S_OK;
          if (FAILED(result) || environment == nullptr) {
            finished(call_failed("creating the WebView2 environment", result));
            return S_OK;
          }
          environment_ = ComRef<ICoreWebView2Environment>::share(environment);
          auto controller_done = ControllerHandler::make(
              [this, current, url, finished](HRESULT made, ICoreWebView2Controller* controller) {
                if (!current()) return S_OK;
                if (FAILED(made) || controller == nullptr) {
                  finished(call_failed("creating the WebView2 controller", made));
                  return S_OK;
                }
                controller_ = ComRef<ICoreWebView2Controller>::share(controller);
                set_up_web_view(url, current, finished);
                return S_OK;
              });
          const HRESULT started =
              environment_->CreateCoreWebView2Controller(parent_, controller_done.get());
          if (FAILED(started)) finished(call_failed("CreateCoreWebView2Controller", started));
          return S_OK;
        });
    const HRESULT started = loader_.create_environment(nullptr, setup_.data_folder.c_str(),
                                                       options.get(), environment_done.get());
    if (FAILED(started)) {
      finished(call_failed("CreateCoreWebView2EnvironmentWithOptions", started));
    }
  }

  void set_up_web_view(const std::string& url, std::function<bool()> current,
                       std::function<void(Result<void>)> finished) {
    if (auto ok = check("get_CoreWebView2", controller_->get_CoreWebView2(webview_.put())); !ok) {
      return finished(ok);
    }
    if (auto ok = apply_settings(webview_.get(), setup_.settings); !ok) return finished(ok);
    if (auto ok = install_handlers(); !ok) return finished(ok);
    add_scripts(host_->document_start_scripts(), 0, std::move(current),
                [this, url, finished](Result<void> added) {
                  if (!added) return finished(added);
                  RECT bounds{};
                  GetClientRect(parent_, &bounds);
                  set_bounds(bounds);
                  controller_->put_IsVisible(TRUE);
                  finished(check("Navigate", webview_->Navigate(to_wide(url).c_str())));
                });
  }

  // The scripts in their order, each in place before the next is added.
  void add_scripts(std::vector<std::string> scripts, std::size_t next,
                   std::function<bool()> current, std::function<void(Result<void>)> finished) {
    if (next == scripts.size()) return finished(success());
    const std::wstring script = to_wide(scripts[next]);
    auto added =
        ScriptAddedHandler::make([this, scripts, next, current, finished](HRESULT result, LPCWSTR) {
          if (!current()) return S_OK;
          if (FAILED(result)) {
            finished(call_failed("AddScriptToExecuteOnDocumentCreated", result));
          } else {
            add_scripts(scripts, next + 1, current, finished);
          }
          return S_OK;
        });
    const HRESULT started =
        webview_->AddScriptToExecuteOnDocumentCreated(script.c_str(), added.get());
    if (FAILED(started)) finished(call_failed("AddScriptToExecuteOnDocumentCreated", started));
  }

  void release_web_view() {
    retired_ = {};
    webview_.reset();
    if (controller_) controller_->Close();
    controller_.reset();
    environment_.reset();
  }

  // The runtime lost a process of this web view.
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    const Recovery recovery = recovery_for(kind);
    if (recovery == Recovery::None) return;
    switch (crash_guard_.on_process_gone()) {
      case CrashReloadGuard::Action::Nothing:
        return;
      case CrashReloadGuard::Action::GiveUp:
        std::fprintf(stderr, "%s\n", CRASH_LOOP_LINE);
        return;
      case CrashReloadGuard::Action::Reload:
        break;
    }
    if (recovery == Recovery::Reload) {
      if (webview_) webview_->Reload();
      return;
    }
    // The browser process took every web view of its environment with it: build a new one on
    // the address this one showed. The old objects are still in use by the event being raised:
    // they are let go once the new web view stands.
    const std::string address = shown_url_.empty() ? std::string("about:blank") : shown_url_;
    retired_ = {environment_, controller_, webview_};
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
    environment_.reset();
    build(address, [this](Result<void> built) {
      retired_ = {};
      if (!built) {
        std::fprintf(stderr, "vorna: the web view could not be created again: %s\n",
                     built.error().message.c_str());
      }
    });
  }

  void navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    BOOL ok = FALSE;
    if (SUCCEEDED(args->get_IsSuccess(&ok)) && ok) crash_guard_.on_load_finished();
    wchar_t* source = nullptr;
    if (webview_ && SUCCEEDED(webview_->get_Source(&source))) {
      shown_url_ = take_co_task_string(source);
    }
  }

  Result<void> install_handlers() {
    EventRegistrationToken token{};
    auto navigation = NavigationStartingHandler::make(
        [this](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          // An address the runtime cannot tell is not let through unjudged.
          wchar_t* uri = nullptr;
          if (FAILED(args->get_Uri(&uri)) || !host_->allow_navigation(take_co_task_string(uri))) {
            args->put_Cancel(TRUE);
          }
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
          if (FAILED(args->get_Uri(&uri))) {
            args->put_Handled(TRUE);  // no window for an address nobody can judge
            return S_OK;
          }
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

    auto failed = ProcessFailedHandler::make(
        [this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
          if (SUCCEEDED(args->get_ProcessFailedKind(&kind))) process_failed(kind);
          return S_OK;
        });
    if (auto ok = check("add_ProcessFailed", webview_->add_ProcessFailed(failed.get(), &token));
        !ok) {
      return ok;
    }
    auto completed = NavigationCompletedHandler::make(
        [this](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          navigation_completed(args);
          return S_OK;
        });
    if (auto ok = check("add_NavigationCompleted",
                        webview_->add_NavigationCompleted(completed.get(), &token));
        !ok) {
      return ok;
    }

    if (auto ok = add_internal_filter(); !ok) return ok;
    auto resource = ResourceHandler::make(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          answer_resource_request(args);
          return S_OK;
        });
    return check("add_WebResourceRequested",
                 webview_->add_WebResourceRequested(resource.get(), &token));
  }

  // Requests of every source (any frame, shared and service workers) reach the page server.
  // Runtimes without source kinds only raise the event for the top document and its
  // same-origin frames; theirs is the one filter they have.
  Result<void> add_internal_filter() {
    const std::wstring filter = to_wide(INTERNAL_REQUEST_FILTER);
    if (auto webview22 = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
      return check("AddWebResourceRequestedFilterWithRequestSourceKinds",
                   webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                       filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL,
                       COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL));
    }
    return check("AddWebResourceRequestedFilter",
                 webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL));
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
    wchar_t* uri = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri))) {
      // It matched the internal origin's filter; an address nobody can read must not go on to
      // the network (a *.localhost name reaches this machine's loopback).
      ComRef<ICoreWebView2WebResourceResponse> refused;
      if (environment_ && SUCCEEDED(environment_->CreateWebResourceResponse(
                              nullptr, 400, L"Bad Request", L"", refused.put()))) {
        args->put_Response(refused.get());
      }
      return;
    }
    HttpRequest http;
    http.url = take_co_task_string(uri);
    // The filter is a wildcard; the host decides what is really ours.
    if (!WebViewHost::is_internal_url(http.url)) return;
    wchar_t* method = nullptr;
    if (SUCCEEDED(request->get_Method(&method))) http.method = take_co_task_string(method);
    http.headers = request_headers(request.get());
    // The built-in pages are answered from the address alone: a body is never read here, so a
    // large upload cannot hold up the main thread.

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
  HWND parent_ = nullptr;
  EngineSetup setup_;
  unsigned generation_ = 0;
  struct Retired {
    ComRef<ICoreWebView2Environment> environment;
    ComRef<ICoreWebView2Controller> controller;
    ComRef<ICoreWebView2> webview;
  } retired_;
  std::string shown_url_;
  CrashReloadGuard crash_guard_;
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
