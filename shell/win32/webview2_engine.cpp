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
#include <string_view>
#include <vector>

#include "shell/core/crash_reload_guard.h"
#include "shell/core/unresponsive_reports.h"
#include "shell/win32/busy_page_dialog.h"
#include "shell/win32/com_ref.h"
#include "shell/win32/download_watch.h"
#include "shell/win32/error_dialog.h"
#include "shell/win32/message_pump.h"
#include "shell/win32/missing_runtime_dialog.h"
#include "shell/win32/webview2_environment.h"
#include "shell/win32/wide_text.h"

namespace vorna::shell::win32 {
namespace {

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
using WindowCloseHandler =
    Handler<ICoreWebView2WindowCloseRequestedEventHandler,
            IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using TitleChangedHandler =
    Handler<ICoreWebView2DocumentTitleChangedEventHandler,
            IID_ICoreWebView2DocumentTitleChangedEventHandler, ICoreWebView2*, IUnknown*>;
using DownloadStartingHandler = Handler<ICoreWebView2DownloadStartingEventHandler,
                                        IID_ICoreWebView2DownloadStartingEventHandler,
                                        ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs*>;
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

// The dialog's main instruction over a page that cannot be shown again.
constexpr std::string_view PAGE_LOST_INSTRUCTION = "Halaman VORNA tidak dapat dimuat ulang.";

// How the web view comes back when the runtime loses one of its processes.
enum class Recovery { None, Reload, Recreate };

Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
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
  WebView2Engine(Loader loader, std::shared_ptr<EnvironmentPool> environments)
      : loader_(loader), environments_(std::move(environments)) {}
  // The web view a page's allowed new window asks for: made from the opener's environment and
  // handed to the runtime through the request, which loads the page into it.
  WebView2Engine(Loader loader, std::shared_ptr<EnvironmentPool> environments,
                 ComRef<ICoreWebView2Environment> opener_environment,
                 ComRef<ICoreWebView2NewWindowRequestedEventArgs> new_window)
      : loader_(loader),
        environments_(std::move(environments)),
        new_window_(std::move(new_window)),
        filters_workers_(false),
        environment_(std::move(opener_environment)) {}
  ~WebView2Engine() override { close(); }

  Result<void> create(HWND parent, const EngineSetup& setup, WebViewHost& host,
                      const std::string& start_url) override {
    host_ = &host;
    parent_ = parent;
    setup_ = setup;
    shown_url_ = start_url;
    auto outcome = std::make_shared<std::optional<Result<void>>>();
    auto finished = [outcome](Result<void> built) { *outcome = std::move(built); };
    if (new_window_) {
      build_supplied(finished);
    } else {
      build(start_url, finished);
    }
    if (!pump_messages_until([&] { return outcome->has_value(); })) {
      return make_error("the loop was asked to quit");
    }
    return **outcome;
  }

  Result<void> navigate(const std::string& url) override {
    if (!webview_) return make_error("the web view is closed");
    shown_url_ = url;
    return check("Navigate", webview_->Navigate(to_wide(url).c_str()));
  }

  void set_bounds(const RECT& bounds) override {
    if (controller_) controller_->put_Bounds(bounds);
  }
  void set_visible(bool visible) override {
    if (visible == visible_) return;
    visible_ = visible;
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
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
    environments_->acquire(
        loader_, setup_.data_folder, setup_.browser_arguments,
        [this, current, url, finished](HRESULT result,
                                       ComRef<ICoreWebView2Environment> environment) {
          if (!current()) return;
          if (FAILED(result) || !environment) {
            return finished(call_failed("creating the WebView2 environment", result));
          }
          environment_ = std::move(environment);
          report_browser_version();
          create_controller(url, current, finished);
        });
  }

  // Microsoft's rule for a web view supplied to a new-window request: the opener's
  // environment, settings and document-start scripts in place before it is handed over, and
  // no navigation of the program's own.
  void build_supplied(std::function<void(Result<void>)> finished) {
    const unsigned generation = ++generation_;
    auto current = [this, alive = alive_, generation] {
      return alive->load() && generation == generation_;
    };
    create_controller(std::string(), current, finished);
  }

  void create_controller(const std::string& url, std::function<bool()> current,
                         std::function<void(Result<void>)> finished) {
    auto controller_done = ControllerHandler::make(
        [this, current, url, finished](HRESULT made, ICoreWebView2Controller* controller) {
          if (!current()) {
            // Made for a window that went (or a build that was replaced) meanwhile.
            if (controller != nullptr) controller->Close();
            return S_OK;
          }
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
  }

  void set_up_web_view(const std::string& url, std::function<bool()> current,
                       std::function<void(Result<void>)> finished) {
    if (auto ok = check("get_CoreWebView2", controller_->get_CoreWebView2(webview_.put())); !ok) {
      return finished(ok);
    }
    if (auto ok = apply_settings(webview_.get(), setup_.settings); !ok) return finished(ok);
    if (auto ok = install_handlers(); !ok) return finished(ok);
    if (!new_window_) {
      if (auto ok = install_internal_origin(); !ok) return finished(ok);
    }
    add_scripts(host_->document_start_scripts(), 0, std::move(current),
                [this, url, finished](Result<void> added) {
                  if (!added) return finished(added);
                  // A window restored minimised shows its page (and gets its size) once
                  // it is shown at a size.
                  visible_ = IsIconic(parent_) == FALSE;
                  if (visible_) {
                    RECT bounds{};
                    GetClientRect(parent_, &bounds);
                    set_bounds(bounds);
                  }
                  controller_->put_IsVisible(visible_ ? TRUE : FALSE);
                  if (!new_window_) {
                    // A window that starts later gets its first address through navigate().
                    if (url.empty()) return finished(success());
                    return finished(check("Navigate", webview_->Navigate(to_wide(url).c_str())));
                  }
                  // Once handed over, a rebuild after a lost browser process is an ordinary
                  // one, on the address the pop-up showed.
                  auto request = std::move(new_window_);
                  new_window_.reset();
                  if (auto ok = check("put_NewWindow", request->put_NewWindow(webview_.get()));
                      !ok) {
                    return finished(ok);
                  }
                  // Request filters take effect on a supplied web view only once it is in place.
                  finished(install_internal_origin());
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

  void report(const std::string& line) const {
    if (setup_.report_line) setup_.report_line(line);
  }

  // The version of the runtime that runs this web view, as its environment tells it.
  void report_browser_version() {
    LPWSTR version = nullptr;
    if (SUCCEEDED(environment_->get_BrowserVersionString(&version)) && version != nullptr) {
      report("web engine: WebView2 runtime " + to_utf8(version));
    }
    if (version != nullptr) CoTaskMemFree(version);
  }

  // The runtime lost a process of this web view, or its page does not respond.
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // A busy page is not a dead one: it never counts towards the crash loop.
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) {
      return page_unresponsive();
    }
    const Recovery recovery = recovery_for(kind);
    const std::string failed = "web process failed (kind " + std::to_string(kind) + ")";
    if (recovery == Recovery::None) return report(failed + ": left to the runtime");
    switch (crash_guard_.on_process_gone()) {
      case CrashReloadGuard::Action::Nothing:
        return report(failed + ": already given up, nothing done");
      case CrashReloadGuard::Action::GiveUp:
        report(failed + ": not loading again");
        report_page_lost(CRASH_LOOP_LINE);
        return;
      case CrashReloadGuard::Action::Reload:
        report(failed + (recovery == Recovery::Reload ? ": reloading the page"
                                                      : ": making the web view again"));
        break;
    }
    if (recovery == Recovery::Reload) {
      if (webview_) webview_->Reload();
      return;
    }
    // Every web view of that environment lost it: the next build asks for a new one.
    environments_->forget(environment_.get());
    rebuild();
  }

  // Build a new web view on the address this one showed. The old objects are still in use by
  // the event being raised: they are let go once the new web view stands.
  void rebuild() {
    const std::string address = shown_url_.empty() ? std::string("about:blank") : shown_url_;
    retired_ = {environment_, controller_, webview_};
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
    environment_.reset();
    build(address, [this](Result<void> built) {
      retired_ = {};
      if (!built) {
        report_page_lost("vorna: the web view could not be created again: " +
                         built.error().message);
      }
    });
  }

  void page_unresponsive() {
    switch (unresponsive_.on_report(UnresponsiveReports::Clock::now())) {
      case UnresponsiveReports::Action::Nothing:
        return report("web page unresponsive: waiting");
      case UnresponsiveReports::Action::Rebuild:
        report("web page unresponsive: making the web view again");
        return rebuild();
      case UnresponsiveReports::Action::Ask:
        report("web page unresponsive: asking the user");
        break;
    }
    if (!setup_.post_window_task) return unresponsive_.on_answer(false, {});
    // The question runs a modal loop: never inside the runtime's event.
    setup_.post_window_task([this, alive = alive_] {
      if (!alive->load()) return;
      const bool reload = ask_about_busy_page(GetAncestor(parent_, GA_ROOT), [this, alive] {
        return !alive->load() ||
               unresponsive_.question_goes_away(UnresponsiveReports::Clock::now());
      });
      // The window may have closed while the question was open.
      if (!alive->load()) return;
      unresponsive_.on_answer(reload, UnresponsiveReports::Clock::now());
      report(reload ? "busy page: the user chose to reload" : "busy page: the user chose to wait");
      if (reload && webview_) webview_->Reload();
    });
  }

  // The page cannot be shown again. The line goes to standard error and, since a windowed
  // program's standard error is mostly read by nobody, into a dialog over the window: posted to
  // the loop, as this runs inside an event or a completion of the runtime.
  void report_page_lost(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    report(line);
    if (!setup_.post_window_task) return;
    setup_.post_window_task([alive = alive_, owner = GetAncestor(parent_, GA_ROOT), line] {
      // A window closed meanwhile has nothing left to explain.
      if (!alive->load() || !IsWindow(owner)) return;
      show_error_dialog(owner, PAGE_LOST_INSTRUCTION, line);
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
    if (auto ok = watch_downloads(); !ok) return ok;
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
          const WindowFeatures features = window_features(args);
          if (host_->handle_new_window(url, features)) {
            args->put_Handled(TRUE);
          } else {
            supply_new_window(args, features);
          }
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

    auto close_requested =
        WindowCloseHandler::make([this, alive = alive_](ICoreWebView2*, IUnknown*) {
          if (alive->load() && host_->window_requests().close) host_->window_requests().close();
          return S_OK;
        });
    if (auto ok = check("add_WindowCloseRequested",
                        webview_->add_WindowCloseRequested(close_requested.get(), &token));
        !ok) {
      return ok;
    }
    auto title = TitleChangedHandler::make([this](ICoreWebView2*, IUnknown*) {
      wchar_t* text = nullptr;
      if (webview_ && SUCCEEDED(webview_->get_DocumentTitle(&text)) &&
          host_->window_requests().title_changed) {
        host_->window_requests().title_changed(take_co_task_string(text));
      } else {
        CoTaskMemFree(text);
      }
      return S_OK;
    });
    return check("add_DocumentTitleChanged",
                 webview_->add_DocumentTitleChanged(title.get(), &token));
  }

  // The built-in pages: the internal origin's filter and its request handler.
  Result<void> install_internal_origin() {
    EventRegistrationToken token{};
    if (auto ok = add_internal_filter(); !ok) return ok;
    auto resource = ResourceHandler::make(
        [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
          answer_resource_request(args);
          return S_OK;
        });
    return check("add_WebResourceRequested",
                 webview_->add_WebResourceRequested(resource.get(), &token));
  }

  // An allowed new window is one of the program's windows, with this view's handlers: the
  // runtime's own pop-up, which has none of them, must never open. The window is made on a
  // later turn of the loop (making it waits for the runtime); the request waits meanwhile.
  void supply_new_window(ICoreWebView2NewWindowRequestedEventArgs* args,
                         const WindowFeatures& features) {
    ComRef<ICoreWebView2Deferral> deferral;
    if (!setup_.post_window_task || !host_->window_requests().open_popup ||
        FAILED(args->GetDeferral(deferral.put())) || !deferral) {
      args->put_Handled(TRUE);
      return;
    }
    auto request = ComRef<ICoreWebView2NewWindowRequestedEventArgs>::share(args);
    setup_.post_window_task([this, alive = alive_, request, deferral, features] {
      bool made = false;
      if (alive->load() && environment_ && webview_) {
        auto engine =
            std::make_unique<WebView2Engine>(loader_, environments_, environment_, request);
        // A copy: the opener may close while the pop-up is being made.
        auto open_popup = host_->window_requests().open_popup;
        made = open_popup(std::move(engine), features);
      }
      // Handled without a web view: no window at all rather than the runtime's own.
      if (!made) request->put_Handled(TRUE);
      deferral->Complete();
    });
  }

  // The runtime's downloads are only watched: Handled and the result path stay untouched, so
  // its own download UI and folder stay as they are. A runtime without the event has none
  // to watch.
  Result<void> watch_downloads() {
    auto webview4 = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4);
    if (!webview4) return success();
    auto starting = DownloadStartingHandler::make(
        [](ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
          ComRef<ICoreWebView2DownloadOperation> operation;
          if (SUCCEEDED(args->get_DownloadOperation(operation.put())) && operation)
            program_downloads().add(std::move(operation));
          return S_OK;
        });
    EventRegistrationToken token{};
    return check("add_DownloadStarting", webview4->add_DownloadStarting(starting.get(), &token));
  }

  // Requests of every source (any frame, shared and service workers) reach the page server.
  // A worker's requests are raised on every web view of the profile that filters its kind, so
  // only the configured window's web view filters them (Microsoft: one per profile); every web
  // view filters its documents. Runtimes without source kinds only raise the event for the top
  // document and its same-origin frames; theirs is the one filter they have.
  Result<void> add_internal_filter() {
    const std::wstring filter = to_wide(INTERNAL_REQUEST_FILTER);
    if (auto webview22 = webview_.query<ICoreWebView2_22>(IID_ICoreWebView2_22)) {
      const auto kinds = filters_workers_ ? COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL
                                          : COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT;
      return check("AddWebResourceRequestedFilterWithRequestSourceKinds",
                   webview22->AddWebResourceRequestedFilterWithRequestSourceKinds(
                       filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL, kinds));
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
  std::shared_ptr<EnvironmentPool> environments_;
  ComRef<ICoreWebView2NewWindowRequestedEventArgs> new_window_;
  // The configured window's web view, not a page's new window: it also filters the requests
  // of workers, in every build (a rebuild after a lost browser process is a new web view).
  bool filters_workers_ = true;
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
  bool visible_ = true;  // what the runtime was told of the parent (not minimised)
  CrashReloadGuard crash_guard_;
  UnresponsiveReports unresponsive_;
  std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
  ComRef<ICoreWebView2Environment> environment_;
  ComRef<ICoreWebView2Controller> controller_;
  ComRef<ICoreWebView2> webview_;
};

}  // namespace

EngineFactory webview2_engine_factory() {
  return [environments =
              std::make_shared<EnvironmentPool>()]() -> Result<std::unique_ptr<WebViewEngine>> {
    auto loader = load_loader();
    if (!loader) return loader.error();
    if (!runtime_available(*loader)) {
      show_missing_runtime_dialog();
      return make_error(MISSING_RUNTIME_REPORT);
    }
    return std::unique_ptr<WebViewEngine>(new WebView2Engine(*loader, environments));
  };
}

}  // namespace vorna::shell::win32
