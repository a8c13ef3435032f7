// Test double of Microsoft's WebView2Loader.dll with a runtime behind it: the documented
// entry points and a scripted engine that plays a page's part through the same interfaces
// the shell calls. Every call the shell makes and every answer it gives is written, one line
// each, to the file named by VORNA_FAKE_WEBVIEW2_LOG. The interfaces are those of Microsoft's
// SDK header; what the double does not play answers E_NOTIMPL (NotPlayed, generated from it).
#include <windows.h>

#include <objbase.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "webview2_not_played.h"

namespace {

// Turns the wide strings of the interfaces into UTF-8 for the log. A null pointer comes out as
// "(null)", so the log tells a missing string from an empty one.
std::string utf8(const wchar_t* text) {
  if (text == nullptr) return "(null)";
  // Given -1 as the input length, the call counts the terminator too: "abc" gives 4, so the string
  // is made 3 long and the second call puts its fourth byte, a null, on the string's own
  // terminator. A failed conversion gives 0 and ends as an empty string.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length > 0 ? length - 1 : 0), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), length, nullptr, nullptr);
  return out;
}

// Keeps a log record on one line: scripts and response bodies contain line breaks, and a raw one
// would split the record in two for whoever reads the log line by line.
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

// Opens, appends and closes for each line, so that what was logged is in the file even if the
// program ends abruptly afterwards. Without the variable, or when the file cannot be opened, the
// line is dropped and the double plays on.
void log_line(const std::string& line) {
  wchar_t path[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_LOG", path, MAX_PATH) == 0) return;
  // Append mode keeps the earlier lines, and binary mode keeps the line end a bare "\n" instead of
  // the "\r\n" that text mode writes on Windows.
  FILE* out = _wfopen(path, L"ab");
  if (out == nullptr) return;
  std::fprintf(out, "%s\n", escaped(line).c_str());
  std::fclose(out);
}

// Strings handed out through COM belong to the caller, who frees them with CoTaskMemFree, so they
// must come from the matching allocator. The extra element is the terminator; a failed allocation
// gives null.
wchar_t* co_task_copy(const std::wstring& text) {
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (copy != nullptr) std::wmemcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Work for later, as the runtime does it: through the UI thread's message loop.
class Later {
 public:
  // With no window, SetTimer picks a new id itself, and that id becomes the key of the work. The
  // callback comes only when this thread dispatches messages, so the map entry is in place before
  // the timer can fire. The calling thread must run a message loop, or the work stays pending.
  static void run(std::function<void()> work, UINT delay_ms = 10) {
    const UINT_PTR id = SetTimer(nullptr, 0, delay_ms, on_timer);
    pending()[id] = std::move(work);
  }

 private:
  // No lock guards the map: a timer fires on the thread that set it, so the map relies on all work
  // being scheduled from the one UI thread.
  static std::map<UINT_PTR, std::function<void()>>& pending() {
    static std::map<UINT_PTR, std::function<void()>> work;
    return work;
  }
  static void CALLBACK on_timer(HWND, UINT, UINT_PTR id, DWORD) {
    // A Windows timer repeats until it is killed; this makes each piece of work run once.
    KillTimer(nullptr, id);
    auto found = pending().find(id);
    if (found == pending().end()) return;
    // The work is moved out and its entry erased before it runs, because it may schedule more work
    // (the polling loops below do) or enter a nested message loop, and both change this map.
    auto work = std::move(found->second);
    pending().erase(found);
    work();
  }
};

// Reference counting for the fakes; QueryInterface answers IUnknown and the given IIDs.
template <class Interface>
class Fake : public NotPlayed<Interface> {
 public:
  // Release deletes through this base class, so the destructor must be virtual for the derived
  // fakes to give back the references they hold.
  virtual ~Fake() = default;
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || answers(iid)) {
      *out = static_cast<Interface*>(this);
      // The caller gets a reference of its own with the pointer and has to release it.
      this->AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  // The remaining count is held in a local because the member no longer exists once the object has
  // deleted itself.
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) {
      // The runtime's objects belong to the apartment that made them: a last release after
      // the program left COM on this thread is a fault the real runtime may not forgive.
      APTTYPE type{};
      // CoGetApartmentType serves here only as a probe: it answers CO_E_NOTINITIALIZED when COM is
      // not initialized for the calling thread. The type and qualifier it fills in are not used.
      APTTYPEQUALIFIER qualifier{};
      if (CoGetApartmentType(&type, &qualifier) == CO_E_NOTINITIALIZED) {
        // Must come before the delete: typeid names the derived class only while the object is
        // still whole.
        log_line("released outside COM: " + std::string(typeid(*this).name()));
      }
      delete this;
    }
    return left;
  }

 protected:
  // By default a fake answers to nothing but IUnknown, not even to its own interface. A class that
  // the program queries for other interfaces overrides this.
  virtual bool answers(REFIID) const { return false; }

 private:
  // The count starts at 1, the creator's reference. A fake made with new can therefore go straight
  // into an out parameter without AddRef, while one made for an event is released by its maker
  // after the event was raised.
  std::atomic<ULONG> references_{1};
};

// Settings are logged and not stored: each get_Settings call makes a fresh object, so nothing
// written here changes how the page is played.
class FakeSettings final : public Fake<ICoreWebView2Settings9> {
 public:
// The method name itself goes into the log through #name: put_IsScriptEnabled(TRUE) writes
// "settings.put_IsScriptEnabled=1". Any nonzero BOOL is logged as 1.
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
  PUT_SETTING(put_AreBrowserAcceleratorKeysEnabled)
#undef PUT_SETTING

 protected:
  // Every level the runtime answers, so that a setting of any level would reach the log.
  bool answers(REFIID iid) const override {
    return IsEqualIID(iid, IID_ICoreWebView2Settings2) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings3) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings4) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings5) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings7) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings8) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings6) ||
           IsEqualIID(iid, IID_ICoreWebView2Settings9);
  }
};

// Hands the program's late answer back to the event arguments that made the deferral. Those
// arguments hold a reference to themselves until Complete runs, so a deferral dropped without
// Complete leaves them alive.
class FakeDeferral final : public Fake<ICoreWebView2Deferral> {
 public:
  explicit FakeDeferral(std::function<void()> done) : done_(std::move(done)) {}
  HRESULT STDMETHODCALLTYPE Complete() override {
    if (done_) done_();
    // Clearing the callback makes a second Complete do nothing; otherwise the arguments would be
    // released twice.
    done_ = nullptr;
    return S_OK;
  }

 private:
  std::function<void()> done_;
};

// Holds the response already flattened to one text by CreateWebResourceResponse, ready for the log
// line that FakeResourceArgs writes when the program completes its deferral.
class FakeResponse final : public Fake<ICoreWebView2WebResourceResponse> {
 public:
  std::string text;
};

// A collection of exactly one header: there is a current header until the first MoveNext, which
// reports that no other follows. That is enough to take a caller's loop through one full round and
// its end.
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
  // Each call gives a new iterator at the start, so the headers can be walked more than once.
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
  // Success with a null stream, as for a GET without a body: the caller has to test the pointer
  // and not just the result.
  HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override {
    *content = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) override {
    *headers = new FakeHeaders;
    return S_OK;
  }

 private:
  std::wstring uri_;
};

// One page request on its way through the program. The response is logged when the deferral
// completes and not when it is set, so a request for which no deferral is taken leaves no response
// line and does not run `answered`.
class FakeResourceArgs final : public Fake<ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  // `answered` runs once the program has answered (completed its deferral).
  explicit FakeResourceArgs(std::wstring uri, std::function<void()> answered = {})
      : uri_(std::move(uri)), answered_(std::move(answered)) {}
  ~FakeResourceArgs() override {
    if (response_ != nullptr) response_->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    *request = new FakeRequest(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    // The new response is referenced before the old one is released, so that setting the same
    // object twice does not destroy it in between.
    if (response != nullptr) response->AddRef();
    if (response_ != nullptr) response_->Release();
    // The cast relies on the response being one made by
    // FakeEnvironment::CreateWebResourceResponse, the only kind that carries the text to log.
    response_ = static_cast<FakeResponse*>(response);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // This reference keeps the arguments alive after request() has released its own, for as long
    // as the program takes to answer. The callback below gives it back.
    AddRef();
    *deferral = new FakeDeferral([this] {
      log_line("response " + utf8(uri_.c_str()) + " " +
               (response_ != nullptr ? response_->text : std::string("(none)")));
      // Has to run before the Release below, which may destroy these arguments and this callback
      // with them.
      if (answered_) answered_();
      Release();
    });
    return S_OK;
  }

 private:
  std::wstring uri_;
  std::function<void()> answered_;
  FakeResponse* response_ = nullptr;
};

// Carries the program's verdict back to navigation_allowed, which reads `cancelled` as soon as the
// event has been raised; a later put_Cancel would change nothing.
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
  bool cancelled = false;

 private:
  std::wstring uri_;
};

// Reports a size but no position, so the program has to place the window by itself.
class FakeWindowFeatures final : public Fake<ICoreWebView2WindowFeatures> {
 public:
  FakeWindowFeatures(UINT32 width, UINT32 height) : width_(width), height_(height) {}
  HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* has) override {
    *has = FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* has) override {
    *has = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) override {
    *value = width_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) override {
    *value = height_;
    return S_OK;
  }

 private:
  UINT32 width_, height_;
};

// A page's request for a new window. The program may answer at once (handled, or left to the
// runtime) or later, through a deferral, with a web view of its own making.
class FakeNewWindowArgs final : public Fake<ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  FakeNewWindowArgs(std::wstring uri, UINT32 width = 0, UINT32 height = 0)
      : uri_(std::move(uri)), width_(width), height_(height) {}
  // Gives back the web view that put_NewWindow took a reference to.
  ~FakeNewWindowArgs() override {
    if (supplied != nullptr) supplied->Release();
  }
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = co_task_copy(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled_value) override {
    handled = handled_value != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) override {
    // A width of 0 stands for a window opened without features. The ordinary pop-up of play_page
    // takes this path; the allowed pop-ups are made 500 x 400 and get a features object.
    if (width_ == 0) {
      *features = nullptr;
      return E_NOINTERFACE;
    }
    *features = new FakeWindowFeatures(width_, height_);
    return S_OK;
  }
  // Defined after FakeWebView, because it calls into that class and needs its full definition.
  HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* webview) override;
  HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) override {
    // Lets open_allowed_popups tell, right after raising the event, a postponed answer from one
    // given at once.
    deferred = true;
    AddRef();
    *deferral = new FakeDeferral([this] {
      // Called while the arguments are still alive, so the callback may read `supplied`, `handled`
      // and the address from them. The Release after it may be the last one.
      if (on_complete) on_complete(*this);
      Release();
    });
    return S_OK;
  }
  const std::wstring& uri() const { return uri_; }
  bool handled = false;
  bool deferred = false;
  // An owned reference, null until the program hands over a web view.
  ICoreWebView2* supplied = nullptr;
  std::function<void(FakeNewWindowArgs&)> on_complete;

 private:
  std::wstring uri_;
  UINT32 width_, height_;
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

 private:
  std::wstring source_;
  std::wstring json_;
};

class FakeProcessFailedArgs final : public Fake<ICoreWebView2ProcessFailedEventArgs> {
 public:
  explicit FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

class FakeCompletedArgs final : public Fake<ICoreWebView2NavigationCompletedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
    *success = TRUE;
    return S_OK;
  }
};

// The process failures the runtime plays, in order, one after each page shown: the kinds
// named by VORNA_FAKE_WEBVIEW2_FAILURES ("1,2,3,0"). They outlive a web view, since a lost
// browser process makes the program build a new one.
std::vector<int>& failures_to_play() {
  // The variable is parsed once, on first use. Callers get the list itself, and play_next_failure
  // removes what it has played, so a web view built later goes on where the last one stopped.
  static std::vector<int> kinds = [] {
    std::vector<int> parsed;
    wchar_t text[128] = {};
    if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_FAILURES", text, 128) == 0) return parsed;
    for (const wchar_t* c = text; *c != 0; ++c) {
      // Every digit is a kind of its own and anything else is skipped: "1,2,3,0" gives four kinds,
      // and "12" gives 1 and 2, not twelve.
      if (*c >= L'0' && *c <= L'9') parsed.push_back(*c - L'0');
    }
    return parsed;
  }();
  return kinds;
}

// With VORNA_FAKE_WEBVIEW2_CRASH_LOOP set, a reloaded page dies again before it is shown.
bool crash_loop() {
  // With no buffer the call returns the size it would need, terminator included, so the result is
  // nonzero whenever the variable is set, whatever its value. The other on/off switches are read
  // the same way.
  return GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_CRASH_LOOP", nullptr, 0) != 0;
}

// A download the runtime runs by itself: in progress, or interrupted where it can resume.
class FakeDownloadOperation final : public Fake<ICoreWebView2DownloadOperation> {
 public:
  FakeDownloadOperation(std::string name, bool resumable)
      : name_(std::move(name)),
        state_(resumable ? COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED
                         : COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS),
        can_resume_(resumable) {}
  HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* state) override {
    *state = state_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* can_resume) override {
    *can_resume = can_resume_ ? TRUE : FALSE;
    return S_OK;
  }
  // A cancelled download ends up interrupted like a resumable one; only can_resume_ tells the two
  // apart afterwards, so both fields have to change.
  HRESULT STDMETHODCALLTYPE Cancel() override {
    log_line("download.cancel " + name_);
    state_ = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
    can_resume_ = false;
    return S_OK;
  }

 private:
  std::string name_;
  COREWEBVIEW2_DOWNLOAD_STATE state_;
  bool can_resume_;
};

class FakeDownloadStartingArgs final : public Fake<ICoreWebView2DownloadStartingEventArgs> {
 public:
  explicit FakeDownloadStartingArgs(FakeDownloadOperation* operation) : operation_(operation) {
    // The arguments take their own reference, since start_downloads gives up the creator's right
    // after making them.
    operation_->AddRef();
  }
  ~FakeDownloadStartingArgs() override { operation_->Release(); }
  HRESULT STDMETHODCALLTYPE
  get_DownloadOperation(ICoreWebView2DownloadOperation** operation) override {
    operation_->AddRef();
    *operation = operation_;
    return S_OK;
  }
  // This and the two methods below change nothing in the download. They are there to log the call,
  // so that a program stepping in on the runtime's download shows in the log.
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    log_line("download.put_Handled " + std::to_string(handled));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR path) override {
    log_line("download.put_ResultFilePath " + utf8(path));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    log_line("download.put_Cancel " + std::to_string(cancel));
    return S_OK;
  }

 private:
  FakeDownloadOperation* operation_;
};

// The scripted page. The program registers its handlers, then Navigate or Reload schedules
// play_page, which raises the events one after another on the UI thread. Work put off through
// Later holds a reference to the web view until it has run, because the program may let go of it
// in the meantime. A web view handed over for a new window plays the same page under a "popup "
// tag, without the extras of the main page.
class FakeWebView final : public Fake<ICoreWebView2_22> {
 public:
  ~FakeWebView() override {
    // Releases from the list and not from the slots, because a slot knows only the last handler
    // registered for its event.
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
  HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override {
    *title = co_task_copy(title_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(
      ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* token) override {
    return keep(h, close_, token);
  }
  HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(
      ICoreWebView2DocumentTitleChangedEventHandler* h, EventRegistrationToken* token) override {
    return keep(h, title_changed_, token);
  }
  // Returns before anything of the page happens: the events come later from the message loop, so
  // the program can finish its setup after this call.
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    ++navigations_;
    log_line(tag_ + "navigate " + utf8(uri));
    // Copied because the caller's string need not outlive this call, while the work runs after it.
    const std::wstring target = uri;
    AddRef();
    Later::run([this, target] {
      play_page(target);
      // Comes last in the work, since it may delete this web view. The same holds for the other
      // deferred work below.
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep(h, navigation_, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep(h, new_window_, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep(h, message_, token);
  }
  // The program watches the runtime's downloads here (and must never take them over).
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* token) override {
    log_line(tag_ + "add_DownloadStarting");
    return keep(h, download_, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return keep(h, failed_, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                    EventRegistrationToken* token) override {
    return keep(h, completed_, token);
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    log_line("reload " + utf8(source_.c_str()));
    AddRef();
    Later::run([this] {
      // In a crash loop the page is not played: the renderer's exit is reported again instead. A
      // program that answers each exit with a reload comes straight back here.
      if (crash_loop()) {
        fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
      } else {
        play_page(source_);
      }
      Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* token) override {
    return keep(h, resource_, token);
  }
  HRESULT STDMETHODCALLTYPE
  AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    // Counted so that supplied_for can tell how much was set up before a pop-up's web view was
    // handed over.
    ++filters_;
    log_line(tag_ + "filter " + utf8(uri) + " " + std::to_string(context));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
      LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
      COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kinds) override {
    ++filters_;
    log_line(tag_ + "filter " + utf8(uri) + " " + std::to_string(context) + " sources " +
             std::to_string(static_cast<unsigned long>(kinds)));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override {
    const std::string text = utf8(script);
    ++scripts_;
    // Logs the script's length in UTF-8 bytes and just its first 60 bytes, enough to recognise it
    // without filling the log.
    log_line(tag_ + "script " + std::to_string(text.size()) + " " + text.substr(0, 60));
    // The handler is called after this method has returned, so it needs a reference until then.
    handler->AddRef();
    Later::run([handler] {
      handler->Invoke(S_OK, L"script-id");
      handler->Release();
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override {
    log_line(tag_ + "reply " + utf8(json));
    return S_OK;
  }

 protected:
  bool answers(REFIID iid) const override {
    // Plays a runtime that knows only the first web view interface: queries for the numbered ones
    // fail, and the program has to do without them.
    if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_OLD", nullptr, 0) != 0) {
      return IsEqualIID(iid, IID_ICoreWebView2);
    }
    // Each of these interfaces extends the one before, so the single object pointer serves all of
    // them and a query needs only a yes or no.
    static const IID* const later[] = {
        &IID_ICoreWebView2,    &IID_ICoreWebView2_2,  &IID_ICoreWebView2_3,  &IID_ICoreWebView2_4,
        &IID_ICoreWebView2_5,  &IID_ICoreWebView2_6,  &IID_ICoreWebView2_7,  &IID_ICoreWebView2_8,
        &IID_ICoreWebView2_9,  &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
        &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16,
        &IID_ICoreWebView2_17, &IID_ICoreWebView2_18, &IID_ICoreWebView2_19, &IID_ICoreWebView2_20,
        &IID_ICoreWebView2_21, &IID_ICoreWebView2_22};
    for (const IID* known : later) {
      if (IsEqualIID(iid, *known)) return true;
    }
    return false;
  }

 public:
  HWND parent = nullptr;  // the window of the controller that made this web view

  // The runtime hands this web view a page's new window: what the program prepared by then.
  void supplied_for(const std::wstring& uri) {
    // The tag marks this web view as a pop-up from here on: it prefixes its later log lines, and
    // play_page skips the main page's extras. What the program did before handing it over was
    // logged without the prefix.
    tag_ = "popup ";
    log_line("popup supplied " + utf8(uri.c_str()) + ": scripts " + std::to_string(scripts_) +
             ", filters " + std::to_string(filters_) + ", navigations " +
             std::to_string(navigations_) + ", handlers " + handler_names());
  }

  // The runtime loads the page the opener asked for, which then names itself, reports where
  // its window is, and (unless told to stay) closes it with window.close().
  void play_popup_page(const std::wstring& uri) {
    play_page(uri);
    title_ = L"Halaman pop-up";
    // The event brings no arguments; the handler gets the sender and can ask it for the title,
    // which therefore has to be set first.
    if (title_changed_ != nullptr) title_changed_->Invoke(this, nullptr);
    // One reference covers the whole wait, however many rounds it takes; close_popup_once_loaded
    // gives it back in its final round.
    AddRef();
    Later::run([this] { close_popup_once_loaded(0); });
  }

 private:
  // A page closes itself only once its document is there: while the program's answer to it is
  // still on its way (a busy machine), the page waits, up to ten seconds.
  void close_popup_once_loaded(int waited_ms) {
    // Checks every 20 ms and adds up the nominal delays, not the time by the clock: from 0 to
    // 10000 makes 500 rounds, and then the page goes on without its document.
    if (awaiting_document_ && waited_ms < 10000) {
      Later::run([this, waited_ms] { close_popup_once_loaded(waited_ms + 20); }, 20);
      return;
    }
    log_window("popup window");
    if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_POPUP_STAYS", nullptr, 0) == 0) {
      log_line("popup window.close()");
      if (close_ != nullptr) close_->Invoke(this, nullptr);
      // The work below captures just the window handle, because the web view may be gone when it
      // runs. If the close event already destroyed the window, GetAncestor gives null here and the
      // log says "gone".
      HWND window = GetAncestor(parent, GA_ROOT);
      Later::run([window] {
        log_line(std::string("popup window after close: ") +
                 (IsWindow(window) ? "still there" : "gone"));
      });
    }
    Release();
  }

  // Describes the top-level window around the web view, as the user would see it. A client
  // rectangle starts at 0,0, so its right and bottom are the width and height.
  void log_window(const std::string& what) {
    HWND window = GetAncestor(parent, GA_ROOT);
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    RECT client{};
    GetClientRect(window, &client);
    log_line(what + " title '" + utf8(title) + "' client " + std::to_string(client.right) + "x" +
             std::to_string(client.bottom) + " visible " + (IsWindowVisible(window) ? "1" : "0"));
  }

  // Lists the registered handlers in the fixed order of the table, not in the order of
  // registration, so that the log line is the same however the program orders its calls:
  // "navigation,close", for example.
  std::string handler_names() const {
    std::string names;
    const std::pair<const char*, const void*> kinds[] = {
        {"navigation", navigation_}, {"new-window", new_window_}, {"message", message_},
        {"resource", resource_},     {"close", close_},           {"title", title_changed_}};
    for (const auto& [name, handler] : kinds) {
      if (handler == nullptr) continue;
      if (!names.empty()) names += ",";
      names += name;
    }
    return names;
  }

  // Every registration adds a reference to handlers_, which lasts until the web view is destroyed.
  // The slot gets the latest handler, the one the event is raised to.
  template <class Handler>
  HRESULT keep(Handler* handler, Handler*& slot, EventRegistrationToken* token) {
    handler->AddRef();
    handlers_.push_back(handler);
    slot = handler;
    // The list only grows, so its size after the insertion is a token no other handler of this web
    // view has: 1 for the first, 2 for the second.
    if (token != nullptr) token->value = static_cast<std::int64_t>(handlers_.size());
    return S_OK;
  }

  // Raises NavigationStarting and reads the answer when the handler returns. Without a handler the
  // navigation is allowed.
  bool navigation_allowed(const std::wstring& uri) {
    auto* args = new FakeNavigationArgs(uri);
    if (navigation_ != nullptr) navigation_->Invoke(this, args);
    // Read before the Release, which may destroy the arguments.
    const bool cancelled = args->cancelled;
    args->Release();
    log_line(tag_ + "navigation " + utf8(uri.c_str()) + (cancelled ? " cancelled" : " allowed"));
    return !cancelled;
  }

  // Raises the request and drops its own reference at once. If the handler took a deferral, the
  // arguments live on until that completes, and `answered` runs then, possibly long after this
  // returns.
  void request(const std::wstring& uri, std::function<void()> answered = {}) {
    auto* args = new FakeResourceArgs(uri, std::move(answered));
    if (resource_ != nullptr) resource_->Invoke(this, args);
    args->Release();
  }

  // What a page does once loaded: ask for its script, try a host request, open a link and a
  // popup elsewhere.
  void play_page(const std::wstring& target) {
    // A cancelled navigation stops here: the source stays as it was, no further events follow, and
    // no failure is taken from the list.
    if (!navigation_allowed(target)) return;
    source_ = target;
    // A prefix test: rfind from position 0 can match only at the start. Pages of other origins,
    // such as a pop-up's, are not requested from the program.
    if (target.rfind(L"http://vorna.localhost/", 0) == 0) {
      // Set before the request because the program may answer while the event is being raised; set
      // afterwards, the flag would overwrite that answer and a pop-up would wait its full ten
      // seconds.
      awaiting_document_ = true;
      AddRef();
      request(target, [this] {
        awaiting_document_ = false;
        Release();
      });
      request(L"http://vorna.localhost/offline.js");
    }
    auto* message = new FakeMessageArgs(
        source_,
        L"{\"__vornaIpc\":1,\"cmd\":\"plugin:opener|open_url\",\"args\":{\"url\":"
        L"\"https://example.com/\"}}");
    if (message_ != nullptr) message_->Invoke(this, message);
    message->Release();
    // Only the program's answer in the log matters here: the result is ignored and source_ stays,
    // so even an allowed link does not leave the page.
    navigation_allowed(L"https://example.com/elsewhere?from=vorna");
    auto* popup = new FakeNewWindowArgs(L"https://example.com/popup?from=vorna");
    if (new_window_ != nullptr) new_window_->Invoke(this, popup);
    // Looks at the answer as it stands when the handler returns; a put_Handled made later through
    // a deferral does not reach this line.
    log_line(tag_ + std::string("new-window https://example.com/popup?from=vorna ") +
             (popup->handled ? "handled" : "left to the engine"));
    popup->Release();
    if (completed_ != nullptr) {
      auto* done = new FakeCompletedArgs;
      completed_->Invoke(this, done);
      done->Release();
    }
    log_line(tag_ + "page played");
    // An empty tag means the main page. The hang comes first, so the pop-ups, streams and
    // downloads start only once it is over.
    if (tag_.empty()) hang_if_asked();
    if (tag_.empty()) open_allowed_popups();
    if (tag_.empty()) keep_requesting();
    if (tag_.empty()) watch_for_reports();
    if (tag_.empty()) start_downloads();
    // Not limited to the main page: a pop-up that has played takes the next failure from the same
    // list.
    play_next_failure();
  }

  // VORNA_FAKE_WEBVIEW2_DOWNLOADS set: once the first page has played, the runtime starts a
  // download that stays in progress and one that is interrupted but can resume.
  void start_downloads() {
    // Static, so it holds for the whole process: a web view built after a failure does not start
    // the downloads again.
    static bool started = false;
    if (started || GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_DOWNLOADS", nullptr, 0) == 0) {
      return;
    }
    started = true;
    for (const auto& [name, resumable] :
         {std::pair<const char*, bool>{"running", false}, {"resumable", true}}) {
      auto* operation = new FakeDownloadOperation(name, resumable);
      auto* args = new FakeDownloadStartingArgs(operation);
      // The arguments hold the operation now. It outlives them if the handler asked for it and
      // kept its reference.
      operation->Release();
      if (download_ != nullptr) download_->Invoke(this, args);
      log_line(std::string("download-starting ") + name +
               (download_ != nullptr ? " raised" : " unwatched"));
      args->Release();
    }
  }

  // VORNA_FAKE_WEBVIEW2_HANG=<ms>: once the first page has played, the program's main thread
  // is kept here that long, as in a program that stopped answering.
  static void hang_if_asked() {
    wchar_t text[16] = {};
    if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_HANG", text, 16) == 0) return;
    log_line("hanging");
    // Blocks the UI thread itself, so no messages are dispatched and none of the work waiting in
    // Later runs until the time is up.
    Sleep(static_cast<DWORD>(_wtoi(text)));
    log_line("hang over");
  }

  // VORNA_FAKE_WEBVIEW2_POPUP names an address the first page opens with window.open (500 x
  // 400); VORNA_FAKE_WEBVIEW2_POPUP_COUNT opens it that many times at once.
  void open_allowed_popups() {
    // Static for the same reason as in start_downloads: the pop-ups are opened once per process,
    // not once per web view.
    static bool opened = false;
    wchar_t address[512] = {};
    if (opened || GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_POPUP", address, 512) == 0) return;
    opened = true;
    wchar_t count_text[16] = {};
    int count = 1;
    if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_POPUP_COUNT", count_text, 16) != 0) {
      // Text that is not a number counts as 0 and opens nothing; "3" raises three requests one
      // after another, without waiting for the first to be answered.
      count = _wtoi(count_text);
    }
    for (int i = 0; i < count; ++i) {
      auto* request = new FakeNewWindowArgs(address, 500, 400);
      // Set before the event is raised, because the program may complete its deferral inside the
      // handler. In that case the "completed" line comes before the "deferred" one.
      request->on_complete = [](FakeNewWindowArgs& done) {
        const std::string what = "new-window " + utf8(done.uri().c_str()) + " completed: ";
        if (done.supplied == nullptr) {
          log_line(what + (done.handled ? "handled" : "left to the engine"));
          return;
        }
        log_line(what + "supplied");
        // Holds for web views that came from this double's controllers, the only ones a program
        // running on it can hand over.
        auto* webview = static_cast<FakeWebView*>(done.supplied);
        // The arguments give up their reference to the web view when they are destroyed, soon
        // after this callback, so the page to come needs one of its own. The address is copied for
        // the same reason.
        webview->AddRef();
        const std::wstring uri = done.uri();
        Later::run([webview, uri] {
          webview->play_popup_page(uri);
          webview->Release();
        });
      };
      if (new_window_ != nullptr) new_window_->Invoke(this, request);
      // Deferral is tested first, since a program may take one and mark the request handled as
      // well.
      log_line(
          "new-window " + utf8(address) + " " +
          (request->deferred ? "deferred" : (request->handled ? "handled" : "left to the engine")));
      request->Release();
    }
  }

  // With VORNA_FAKE_WEBVIEW2_REQUEST_STREAM set, the shown page keeps asking the internal
  // origin for its script until its controller closes, so that a close always meets page
  // requests on their way.
  void keep_requesting() {
    // A flag of this web view, not of the process: a reload does not start a second stream, while
    // a newly built web view gets its own.
    if (streaming_ ||
        GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_REQUEST_STREAM", nullptr, 0) == 0) {
      return;
    }
    streaming_ = true;
    // One reference for the whole chain of requests, given back by next_streamed_request once the
    // controller is closed.
    AddRef();
    Later::run([this] { next_streamed_request(); });
  }

  // With VORNA_FAKE_WEBVIEW2_REPORTS naming a file, the shown page raises the process failure
  // whose kind the test writes there, once per file written, for as long as it is shown.
  void watch_for_reports() {
    if (watching_ || GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_REPORTS", nullptr, 0) == 0) {
      return;
    }
    watching_ = true;
    AddRef();
    Later::run([this] { next_report(); }, 100);
  }

  // Looks for the file every 100 ms and schedules itself again, until the controller closes; then
  // it gives back the reference taken in watch_for_reports. A missing file is the usual case and
  // just means another round.
  void next_report() {
    if (closed) {
      Release();
      return;
    }
    wchar_t path[MAX_PATH] = {};
    GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_REPORTS", path, MAX_PATH);
    if (FILE* in = _wfopen(path, L"rb")) {
      int kind = -1;
      const bool read = std::fscanf(in, "%d", &kind) == 1;
      // Closed first, because Windows would refuse to delete a file that is still open this way,
      // and the same report would be raised again in the next round.
      std::fclose(in);
      // Deleted before the failure is raised, so that a new file written while the program handles
      // this one is kept for the next round. A file without a number is removed too, but raises
      // nothing.
      DeleteFileW(path);
      if (read) fail(static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kind));
    }
    Later::run([this] { next_report(); }, 100);
  }

  // Issues one request per timer tick and checks `closed` first, so after the controller's Close
  // the chain makes no further request, logs its count and ends.
  void next_streamed_request() {
    if (closed) {
      log_line("stream stopped after " + std::to_string(streamed_) + " requests");
      Release();
      return;
    }
    ++streamed_;
    request(L"http://vorna.localhost/offline.js");
    Later::run([this] { next_streamed_request(); });
  }

 public:
  bool closed = false;  // its controller was closed

 private:
  void fail(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    log_line("process-failed " + std::to_string(static_cast<int>(kind)));
    auto* args = new FakeProcessFailedArgs(kind);
    AddRef();  // the program may let this web view go while the event is raised
    // Raised synchronously: the program may reload, close the controller or release the web view
    // before this returns.
    if (failed_ != nullptr) failed_->Invoke(this, args);
    args->Release();
    Release();
  }

  void play_next_failure() {
    auto& kinds = failures_to_play();
    if (kinds.empty()) return;
    const auto kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(kinds.front());
    // Removed when it is scheduled, not when it is raised, so that a page played in between takes
    // the next kind and not the same one.
    kinds.erase(kinds.begin());
    AddRef();
    Later::run([this, kind] {
      // With "1,2,3,0" and a program that reloads after a renderer's exit: 1 follows the first
      // page, the reloaded page brings 2, and then 3 and 0 follow without a new page. After 0 or 1
      // the chain waits for the next page played.
      fail(kind);
      // A failure the program lets pass (a frame's process, a first report of a busy page)
      // shows no page again: go on with the next one.
      if (kind >= COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE) play_next_failure();
      Release();
    });
  }

  // Owns one reference for each registration. The typed pointers below only borrow from it, so
  // they stay valid as long as this web view does.
  std::vector<IUnknown*> handlers_;
  ICoreWebView2NavigationStartingEventHandler* navigation_ = nullptr;
  ICoreWebView2NewWindowRequestedEventHandler* new_window_ = nullptr;
  ICoreWebView2WebMessageReceivedEventHandler* message_ = nullptr;
  ICoreWebView2DownloadStartingEventHandler* download_ = nullptr;
  ICoreWebView2WebResourceRequestedEventHandler* resource_ = nullptr;
  ICoreWebView2ProcessFailedEventHandler* failed_ = nullptr;
  ICoreWebView2NavigationCompletedEventHandler* completed_ = nullptr;
  ICoreWebView2WindowCloseRequestedEventHandler* close_ = nullptr;
  ICoreWebView2DocumentTitleChangedEventHandler* title_changed_ = nullptr;
  // What Reload plays if no navigation was allowed before it.
  std::wstring source_ = L"about:blank";
  std::wstring title_ = L"VORNA";
  std::string tag_;
  int scripts_ = 0;
  int filters_ = 0;
  int navigations_ = 0;
  bool streaming_ = false;
  bool watching_ = false;
  bool awaiting_document_ = false;  // the program has not yet answered the page's own request
  int streamed_ = 0;
};

// References the new web view before releasing the old one, in case they are the same. The state
// of the web view is logged at once, but its page plays only after the program completes the
// deferral.
HRESULT FakeNewWindowArgs::put_NewWindow(ICoreWebView2* webview) {
  if (webview != nullptr) webview->AddRef();
  if (supplied != nullptr) supplied->Release();
  supplied = webview;
  if (webview != nullptr) static_cast<FakeWebView*>(webview)->supplied_for(uri_);
  return S_OK;
}

class FakeController final : public Fake<ICoreWebView2Controller> {
 public:
  // The web view's first reference belongs to the controller, which gives it back when destroyed.
  // The web view can outlive it through the program's references or through work still waiting.
  explicit FakeController(HWND parent) : webview_(new FakeWebView) { webview_->parent = parent; }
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
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close() override {
    log_line("controller.close");
    // Only sets a flag. The request stream and the report watch see it in their next round and
    // end; other work already scheduled still runs.
    webview_->closed = true;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) override {
    webview_->AddRef();
    *webview = webview_;
    return S_OK;
  }

 private:
  FakeWebView* webview_;
};

// The running runtime's version, as its environment tells it; unlike the version the loader
// finds installed, so that a test sees which of the two a line came from.
constexpr const wchar_t* RUNNING_BROWSER_VERSION = L"120.0.2210.133";

// VORNA_FAKE_WEBVIEW2_CONTROLLER_DELAY=<ms>: every controller is ready that much later, so that
// a window stays "being made" (the program waiting in its nested loop) for a while.
UINT controller_delay_ms() {
  // Falls back to 10 ms, the usual delay of Later, for a missing, zero, negative or unreadable
  // value: "250" gives 250, "-5" and "abc" give 10.
  wchar_t text[16] = {};
  if (GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_CONTROLLER_DELAY", text, 16) == 0) return 10;
  const int delay = _wtoi(text);
  return delay > 0 ? static_cast<UINT>(delay) : 10;
}

class FakeEnvironment final : public Fake<ICoreWebView2Environment> {
 public:
  HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override {
    if (version == nullptr) return E_POINTER;
    log_line("environment.version asked");
    *version = co_task_copy(RUNNING_BROWSER_VERSION);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override {
    log_line(std::string("controller.create parent ") + (IsWindow(parent) ? "window" : "none"));
    // The handler is called after this method has returned and the caller may have dropped it by
    // then; the matching Release follows the Invoke.
    handler->AddRef();
    Later::run(
        [handler, parent] {
          log_line("controller.ready");
          auto* controller = new FakeController(parent);
          handler->Invoke(S_OK, controller);
          // The program must have taken its own reference during Invoke if it wants to keep the
          // controller; otherwise this destroys it, and its web view goes with it unless that was
          // kept.
          controller->Release();
          handler->Release();
        },
        controller_delay_ms());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                            ICoreWebView2WebResourceResponse** out) override {
    // The stream is read to its end now, and only the size and the first 80 bytes are kept. The
    // result looks like "200 OK | Content-Type: text/html | 5 bytes | hello".
    auto* response = new FakeResponse;
    std::string body;
    if (content != nullptr) {
      char buffer[4096];
      ULONG read = 0;
      // Read may return fewer bytes than asked for, so what counts is the number it reports. The
      // loop ends at a read of 0 bytes or at a failure, and the body is then what had arrived so
      // far.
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

// Answers for the installed runtime with a version that differs from RUNNING_BROWSER_VERSION in
// its last number. The caller frees the string.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR folder, LPWSTR* version) {
  log_line(std::string("version asked, folder ") + (folder == nullptr ? "default" : utf8(folder)));
  *version = co_task_copy(L"120.0.2210.91");
  return S_OK;
}

// The way in to everything above: the environment makes the controllers, and each controller makes
// its web view. The call itself reports success in every case; whether there is an environment
// comes later, through the handler.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR folder, PCWSTR user_data, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  log_line(std::string("environment folder ") + (folder == nullptr ? "default" : utf8(folder)));
  log_line("environment data " + utf8(user_data));
  // Both start as null so that, without options or when a getter leaves them alone, the log shows
  // "(null)" and CoTaskMemFree gets a null pointer, which it accepts.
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
  // With VORNA_FAKE_WEBVIEW2_REFUSE_AGAIN set, every environment after the first is refused.
  static int asked = 0;
  // The increment stands first so that every call is counted, with or without the variable. The
  // first call compares 1 > 1 and is let through; the second compares 2 > 1 and is refused if the
  // variable is set.
  const bool refused =
      ++asked > 1 && GetEnvironmentVariableW(L"VORNA_FAKE_WEBVIEW2_REFUSE_AGAIN", nullptr, 0) != 0;
  Later::run([handler, refused] {
    if (refused) {
      log_line("environment refused");
      handler->Invoke(E_ACCESSDENIED, nullptr);
      handler->Release();
      return;
    }
    auto* environment = new FakeEnvironment;
    handler->Invoke(S_OK, environment);
    // As with the controller, the program keeps the environment only if it took a reference during
    // Invoke.
    environment->Release();
    handler->Release();
  });
  return S_OK;
}
