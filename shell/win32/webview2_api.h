// The part of Microsoft's WebView2 COM interface that the shell calls, declared by hand from
// the documented interfaces (WebView2 SDK reference). Only the methods the shell calls carry
// their real signatures; the other slots keep the vtable layout and are never called.
#pragma once

#include <windows.h>

#include <objidl.h>
#include <unknwn.h>

#include <cstdint>

namespace vorna::shell::win32::wv2 {

// Filled in by the add_ methods to identify one registration. It must stay a single 64-bit
// integer, because the runtime writes it through the pointer it is given.
struct EventToken {
  std::int64_t value;
};

// A vtable slot the shell never calls.
#define VORNA_WV2_UNUSED(name) virtual HRESULT STDMETHODCALLTYPE name() = 0

// {1-based slot order as documented; names of unused slots follow the documentation.}

struct ICoreWebView2Deferral : IUnknown {
  // Ends the wait begun by GetDeferral. Each path that took a deferral has to reach this call,
  // failures included, or the event it belongs to stays pending.
  virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Serves as an opaque pointer: CreateWebResourceResponse hands it out and put_Response takes it
// back, so no slot beyond those of IUnknown is needed.
struct ICoreWebView2WebResourceResponse : IUnknown {};

// A cursor over name and value pairs. Ask get_HasCurrentHeader before the first read, since the
// collection can be empty, then alternate GetCurrentHeader and MoveNext until has_next is FALSE.
struct ICoreWebView2HttpHeadersCollectionIterator : IUnknown {
  // Both strings are allocated by the callee and belong to the caller, who frees each with
  // CoTaskMemFree. The same holds for the other LPWSTR out-parameters of the runtime's objects
  // below.
  virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has_current) = 0;
  virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has_next) = 0;
};

struct ICoreWebView2HttpRequestHeaders : IUnknown {
  // To start using a placeholder slot, replace it in place with its full signature. Moving or
  // dropping it would shift the later methods, so that GetIterator, sixth here, would call
  // something else.
  VORNA_WV2_UNUSED(GetHeader);
  VORNA_WV2_UNUSED(GetHeaders);
  VORNA_WV2_UNUSED(Contains);
  VORNA_WV2_UNUSED(SetHeader);
  VORNA_WV2_UNUSED(RemoveHeader);
  virtual HRESULT STDMETHODCALLTYPE
  GetIterator(ICoreWebView2HttpHeadersCollectionIterator** it) = 0;
};

struct ICoreWebView2WebResourceRequest : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  VORNA_WV2_UNUSED(put_Uri);
  virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
  VORNA_WV2_UNUSED(put_Method);
  // Like the other interface out-parameters, this gives the caller a reference of its own that
  // must be released.
  virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
  VORNA_WV2_UNUSED(put_Content);
  virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};

// The event's view of one intercepted request. If no response is put, the request carries on as a
// normal load, so a handler that wants to refuse it has to put an error response.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
  VORNA_WV2_UNUSED(get_Response);
  virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
  // Lets the response be supplied after the handler has returned. Keep a reference to the args
  // until then, put the response first and call Complete last.
  virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
  VORNA_WV2_UNUSED(get_ResourceContext);
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  VORNA_WV2_UNUSED(get_IsUserInitiated);
  VORNA_WV2_UNUSED(get_IsRedirected);
  VORNA_WV2_UNUSED(get_RequestHeaders);
  VORNA_WV2_UNUSED(get_Cancel);
  // TRUE stops the navigation. It is the sixth method here and follows the three of IUnknown, so
  // its vtable index is 3 + 5 = 8; that index, not the name, is what the call uses.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
  VORNA_WV2_UNUSED(get_NavigationId);
};

// The size and position the page asked for. Each pair means something only if its get_Has method
// reports TRUE, so check that before reading the numbers.
struct ICoreWebView2WindowFeatures : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* value) = 0;
  // The coordinates are unsigned in the interface. A place left of the primary monitor has to be
  // read back as signed: 0xFFFFFF9C becomes -100 as a 32-bit integer.
  virtual HRESULT STDMETHODCALLTYPE get_Left(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Top(UINT32* value) = 0;
  // Height comes before width in the vtable. Both have the same signature, so swapping them would
  // still compile and silently exchange the two values.
  virtual HRESULT STDMETHODCALLTYPE get_Height(UINT32* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Width(UINT32* value) = 0;
};

struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  VORNA_WV2_UNUSED(put_NewWindow);
  VORNA_WV2_UNUSED(get_NewWindow);
  // TRUE with no new window supplied means that none opens. Left FALSE, the runtime opens a pop-up
  // window of its own.
  virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
  VORNA_WV2_UNUSED(get_Handled);
  VORNA_WV2_UNUSED(get_IsUserInitiated);
  VORNA_WV2_UNUSED(GetDeferral);
  virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** features) = 0;
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message, which lets the receiver decide whether to
  // accept it.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  // The message as JSON text, whatever the page posted: the string hi arrives as "hi" with its
  // quotes, so it needs parsing before use.
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;
  VORNA_WV2_UNUSED(TryGetWebMessageAsString);
};

// The base of a chain in which each later version appends its slots to the previous one. Its 18
// methods must all stay, in getter and setter pairs, because the offsets of every derived version
// count from them.
struct ICoreWebView2Settings : IUnknown {
  VORNA_WV2_UNUSED(get_IsScriptEnabled);
  // Script settings take effect with the next navigation, so they belong before the first
  // Navigate.
  virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;
  VORNA_WV2_UNUSED(get_IsWebMessageEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;
  VORNA_WV2_UNUSED(get_AreDefaultScriptDialogsEnabled);
  VORNA_WV2_UNUSED(put_AreDefaultScriptDialogsEnabled);
  VORNA_WV2_UNUSED(get_IsStatusBarEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;
  VORNA_WV2_UNUSED(get_AreDevToolsEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;
  VORNA_WV2_UNUSED(get_AreDefaultContextMenusEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;
  VORNA_WV2_UNUSED(get_AreHostObjectsAllowed);
  VORNA_WV2_UNUSED(put_AreHostObjectsAllowed);
  VORNA_WV2_UNUSED(get_IsZoomControlEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;
  VORNA_WV2_UNUSED(get_IsBuiltInErrorPageEnabled);
  VORNA_WV2_UNUSED(put_IsBuiltInErrorPageEnabled);
};
// The versions that declare only placeholders are still needed as links of the chain: without
// these two slots, everything from the next version on would sit two places too early.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  VORNA_WV2_UNUSED(get_UserAgent);
  VORNA_WV2_UNUSED(put_UserAgent);
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  VORNA_WV2_UNUSED(get_AreBrowserAcceleratorKeysEnabled);
  VORNA_WV2_UNUSED(put_AreBrowserAcceleratorKeysEnabled);
};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  VORNA_WV2_UNUSED(get_IsPasswordAutosaveEnabled);
  VORNA_WV2_UNUSED(put_IsPasswordAutosaveEnabled);
  VORNA_WV2_UNUSED(get_IsGeneralAutofillEnabled);
  VORNA_WV2_UNUSED(put_IsGeneralAutofillEnabled);
};
// Reach a later version through QueryInterface with its own IID, never by casting the base
// pointer. An older runtime refuses the query, and a cast would then call past the end of its
// vtable.
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  VORNA_WV2_UNUSED(get_IsPinchZoomEnabled);
  // The chain adds up to 18 + 2 + 2 + 4 = 26 methods before this interface, so this setter is the
  // 28th and has index 30 after IUnknown's three.
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
  VORNA_WV2_UNUSED(get_IsSwipeNavigationEnabled);
  virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;
};
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
  VORNA_WV2_UNUSED(get_HiddenPdfToolbarItems);
  VORNA_WV2_UNUSED(put_HiddenPdfToolbarItems);
};
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
  VORNA_WV2_UNUSED(get_IsReputationCheckingRequired);
  VORNA_WV2_UNUSED(put_IsReputationCheckingRequired);
};
struct ICoreWebView2Settings9 : ICoreWebView2Settings8 {
  VORNA_WV2_UNUSED(get_IsNonClientRegionSupportEnabled);
  // The 36th method of the chain, at index 38. A slot missing in any earlier version would turn
  // this call into another one.
  virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL value) = 0;
};

// The web view takes handler pointers and the handlers' Invoke takes the web view, so neither can
// be defined first without these declarations. Pointers to incomplete types are enough for both.
struct ICoreWebView2;
struct ICoreWebView2NavigationStartingEventHandler;
struct ICoreWebView2NewWindowRequestedEventHandler;
struct ICoreWebView2WebMessageReceivedEventHandler;
struct ICoreWebView2WebResourceRequestedEventHandler;
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;

// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL
inline constexpr int WEB_RESOURCE_CONTEXT_ALL = 0;

// The web view itself, obtained from its controller. The declaration can end at the last slot
// needed, since later slots do not move the earlier ones; a further method has to be added after
// the end, with every slot between filled.
struct ICoreWebView2 : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
  // Only starts the load. The returned HRESULT tells whether the request was accepted, not whether
  // the page arrived.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  VORNA_WV2_UNUSED(NavigateToString);
  // The runtime keeps its own reference to the handler, so the caller may release its one after
  // registering. Whatever the handler captures must outlive the registration or be checked inside
  // the handler.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventToken* token) = 0;
  VORNA_WV2_UNUSED(remove_NavigationStarting);
  VORNA_WV2_UNUSED(add_ContentLoading);
  VORNA_WV2_UNUSED(remove_ContentLoading);
  VORNA_WV2_UNUSED(add_SourceChanged);
  VORNA_WV2_UNUSED(remove_SourceChanged);
  VORNA_WV2_UNUSED(add_HistoryChanged);
  VORNA_WV2_UNUSED(remove_HistoryChanged);
  VORNA_WV2_UNUSED(add_NavigationCompleted);
  VORNA_WV2_UNUSED(remove_NavigationCompleted);
  VORNA_WV2_UNUSED(add_FrameNavigationStarting);
  VORNA_WV2_UNUSED(remove_FrameNavigationStarting);
  VORNA_WV2_UNUSED(add_FrameNavigationCompleted);
  VORNA_WV2_UNUSED(remove_FrameNavigationCompleted);
  VORNA_WV2_UNUSED(add_ScriptDialogOpening);
  VORNA_WV2_UNUSED(remove_ScriptDialogOpening);
  VORNA_WV2_UNUSED(add_PermissionRequested);
  VORNA_WV2_UNUSED(remove_PermissionRequested);
  VORNA_WV2_UNUSED(add_ProcessFailed);
  VORNA_WV2_UNUSED(remove_ProcessFailed);
  // Completes asynchronously through the handler. Wait for that before navigating, or the first
  // document may start without the script; scripts that depend on each other are best added one
  // after another.
  virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
  VORNA_WV2_UNUSED(RemoveScriptToExecuteOnDocumentCreated);
  VORNA_WV2_UNUSED(ExecuteScript);
  VORNA_WV2_UNUSED(CapturePreview);
  VORNA_WV2_UNUSED(Reload);
  // Takes JSON text, not plain text: a bare word such as hi is not valid JSON and is rejected,
  // while a quoted "hi" is delivered as a string.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;
  VORNA_WV2_UNUSED(PostWebMessageAsString);
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventToken* token) = 0;
  VORNA_WV2_UNUSED(remove_WebMessageReceived);
  VORNA_WV2_UNUSED(CallDevToolsProtocolMethod);
  VORNA_WV2_UNUSED(get_BrowserProcessId);
  VORNA_WV2_UNUSED(get_CanGoBack);
  VORNA_WV2_UNUSED(get_CanGoForward);
  VORNA_WV2_UNUSED(GoBack);
  VORNA_WV2_UNUSED(GoForward);
  VORNA_WV2_UNUSED(GetDevToolsProtocolEventReceiver);
  VORNA_WV2_UNUSED(Stop);
  virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(
      ICoreWebView2NewWindowRequestedEventHandler* handler, EventToken* token) = 0;
  VORNA_WV2_UNUSED(remove_NewWindowRequested);
  VORNA_WV2_UNUSED(add_DocumentTitleChanged);
  VORNA_WV2_UNUSED(remove_DocumentTitleChanged);
  VORNA_WV2_UNUSED(get_DocumentTitle);
  VORNA_WV2_UNUSED(AddHostObjectToScript);
  VORNA_WV2_UNUSED(RemoveHostObjectFromScript);
  VORNA_WV2_UNUSED(OpenDevToolsWindow);
  VORNA_WV2_UNUSED(add_ContainsFullScreenElementChanged);
  VORNA_WV2_UNUSED(remove_ContainsFullScreenElementChanged);
  VORNA_WV2_UNUSED(get_ContainsFullScreenElement);
  // Registering the handler alone raises nothing: a request is reported only when it also matches
  // a filter added with AddWebResourceRequestedFilter.
  virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(
      ICoreWebView2WebResourceRequestedEventHandler* handler, EventToken* token) = 0;
  VORNA_WV2_UNUSED(remove_WebResourceRequested);
  // The uri is a wildcard pattern in which * stands for any run of characters, so it can match
  // more than intended and the handler should still check the exact address. The context is an
  // enum in the interface, passed here as an int of the same size.
  virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                                  int resource_context) = 0;
};

// Ties a web view to its parent window and governs size, visibility, focus and lifetime; page
// content is handled by the ICoreWebView2 it gives out.
struct ICoreWebView2Controller : IUnknown {
  VORNA_WV2_UNUSED(get_IsVisible);
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;
  VORNA_WV2_UNUSED(get_Bounds);
  // The rectangle is passed by value, as the interface defines it, and is relative to the parent's
  // client area. The web view does not follow the parent's size by itself, so this is repeated on
  // each resize.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  VORNA_WV2_UNUSED(get_ZoomFactor);
  VORNA_WV2_UNUSED(put_ZoomFactor);
  VORNA_WV2_UNUSED(add_ZoomFactorChanged);
  VORNA_WV2_UNUSED(remove_ZoomFactorChanged);
  VORNA_WV2_UNUSED(SetBoundsAndZoomFactor);
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;
  VORNA_WV2_UNUSED(add_MoveFocusRequested);
  VORNA_WV2_UNUSED(remove_MoveFocusRequested);
  VORNA_WV2_UNUSED(add_GotFocus);
  VORNA_WV2_UNUSED(remove_GotFocus);
  VORNA_WV2_UNUSED(add_LostFocus);
  VORNA_WV2_UNUSED(remove_LostFocus);
  VORNA_WV2_UNUSED(add_AcceleratorKeyPressed);
  VORNA_WV2_UNUSED(remove_AcceleratorKeyPressed);
  VORNA_WV2_UNUSED(get_ParentWindow);
  VORNA_WV2_UNUSED(put_ParentWindow);
  // Meant for when the parent window moves although the bounds stay the same, so that things the
  // runtime places in screen coordinates, such as drop-down lists, follow it.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  // Shuts the web view down now instead of when the last reference goes, which matters because
  // handlers that hold references can keep it alive. Methods called afterwards fail.
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** webview) = 0;
};

// COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC
inline constexpr int MOVE_FOCUS_REASON_PROGRAMMATIC = 0;

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;

// The factory for controllers and responses. Web views made from one environment share its browser
// process, so losing that process affects all of them.
struct ICoreWebView2Environment : IUnknown {
  // A failed return means that the start itself failed; otherwise the outcome comes through the
  // handler. The completion arrives through the calling thread's message loop, so blocking that
  // thread without pumping messages would wait forever.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  virtual HRESULT STDMETHODCALLTYPE
  CreateWebResourceResponse(IStream* content, int status_code, LPCWSTR reason_phrase,
                            LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
};

// Handlers: objects the shell implements and hands to the runtime.
struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Test the result before using the pointer, which can be null on failure. The environment is
  // only lent for the call, so a handler that keeps it must take a reference.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* env) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  // The controller is likewise lent for the call. A handler that no longer wants it should call
  // Close on it, or the new web view may live on in the parent window.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  // Cancelling has to happen before this returns, because these event args offer no deferral.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
  // Runs on the thread that owns the web view, so slow work here holds up its window; take a
  // deferral and answer later instead.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  // The id names the added script for a later removal. The text belongs to the runtime and must be
  // copied if it is needed after the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};

// Here the direction is reversed: the program implements the object and the runtime reads it while
// creating the environment. Every slot therefore has a real signature, as the runtime may call any
// of them.
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The implementer allocates the returned text with CoTaskMemAlloc, because the caller frees it.
  // Handing out a pointer to a member string would corrupt the heap.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

#undef VORNA_WV2_UNUSED

// Interface identifiers, as documented.
inline constexpr IID IID_ICoreWebView2Settings5 = {
    0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
// Each identifier must be paired with the struct of the same name. A query with one IID stored in
// a pointer to another version compiles, yet calls through the wrong vtable layout.
inline constexpr IID IID_ICoreWebView2Settings6 = {
    0x11cb3acd, 0x9bc8, 0x43b8, {0x83, 0xbf, 0xf4, 0x07, 0x53, 0x71, 0x4f, 0x87}};
inline constexpr IID IID_ICoreWebView2Settings9 = {
    0x0528a73b, 0xe92d, 0x49f4, {0x92, 0x7a, 0xe5, 0x47, 0xdd, 0xda, 0xa3, 0x7d}};
// Unlike the settings identifiers, this and the handler identifiers below are compared inside the
// program's own QueryInterface, which has to recognise them besides IUnknown.
inline constexpr IID IID_ICoreWebView2EnvironmentOptions = {
    0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler = {
    0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
inline constexpr IID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler = {
    0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
inline constexpr IID IID_ICoreWebView2NavigationStartingEventHandler = {
    0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
inline constexpr IID IID_ICoreWebView2NewWindowRequestedEventHandler = {
    0xd4c185fe, 0xc81c, 0x4989, {0x97, 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51}};
inline constexpr IID IID_ICoreWebView2WebMessageReceivedEventHandler = {
    0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
inline constexpr IID IID_ICoreWebView2WebResourceRequestedEventHandler = {
    0xab00b74c, 0x15f1, 0x4646, {0x80, 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71}};
inline constexpr IID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler = {
    0xb99369f3, 0x9b11, 0x47b5, {0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17}};

// Entry points of WebView2Loader.dll.
using CreateEnvironmentWithOptionsFunction = HRESULT(STDAPICALLTYPE*)(
    PCWSTR browser_folder, PCWSTR user_data_folder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);
using GetAvailableBrowserVersionFunction = HRESULT(STDAPICALLTYPE*)(PCWSTR browser_folder,
                                                                    LPWSTR* version);

}  // namespace vorna::shell::win32::wv2
