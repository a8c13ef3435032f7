/*
 * Works out the proxy route from the current user's Windows settings. A configuration script or
 * auto-detection is asked first, through an asynchronous WinHTTP lookup with a bounded wait. When
 * that gives no answer, the static proxy is used unless its bypass list covers the host; with no
 * static proxy the route is direct. The waiting thread and WinHTTP's callback share a counted
 * Lookup, because the callback may still come after the wait has ended.
 */
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winhttp.h>

#include <atomic>
#include <optional>
#include <string>

#include "app/probe/system_proxy.h"

namespace vorna::probe {
namespace {

constexpr DWORD AUTO_CONFIG_LIMIT_MS = 3000;

// The first call only measures, the second fills the buffer. The length is passed explicitly, so
// no terminator is counted: "abc" gives 3. A failed conversion gives an empty string.
std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) {
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  }
  return out;
}

// Length -1 makes the size include the terminating NUL: L"abc" measures 4, and the last resize
// brings the string back to 3. Null, empty and unconvertible text all give an empty string.
std::string narrow(const wchar_t* text) {
  if (text == nullptr || *text == L'\0') return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

// The user's settings; WinHTTP allocates the strings with GlobalAlloc.
struct UserProxyConfig {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG value{};
  ~UserProxyConfig() {
    for (LPWSTR text : {value.lpszAutoConfigUrl, value.lpszProxy, value.lpszProxyBypass}) {
      if (text != nullptr) GlobalFree(text);
    }
  }
};

// Closes its handle at the end of the scope. Where a session and its resolver are both held, the
// resolver is declared later and so closes first.
struct InternetHandle {
  HINTERNET handle = nullptr;
  ~InternetHandle() {
    if (handle != nullptr) WinHttpCloseHandle(handle);
  }
};

// Shared by the asking thread and WinHTTP's callback. Whoever lets go last frees it; a lookup
// that was given up and never called back stays allocated (a few bytes, once per process).
struct Lookup {
  // Manual-reset and unset at first: once signalled it stays signalled, even if the callback runs
  // before the wait begins.
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // One hold for the asking thread and one for the callback, both counted before the lookup
  // starts.
  std::atomic<int> holders{2};
  std::atomic<bool> completed{false};

  void release() {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last hold.
    if (holders.fetch_sub(1) == 1) {
      if (done != nullptr) CloseHandle(done);
      delete this;
    }
  }
};

// The context is the Lookup given to WinHttpGetProxyForUrlEx. Completion and request error end the
// lookup, and only they signal the event and drop the callback's hold; other statuses must leave
// both alone.
void CALLBACK on_resolver_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  if (context == 0) return;
  auto* lookup = reinterpret_cast<Lookup*>(context);
  if (status == WINHTTP_CALLBACK_STATUS_GETPROXYFORURL_COMPLETE) {
    // Set before the event is signalled, so that the woken thread can tell an answer from an
    // error.
    lookup->completed = true;
  } else if (status != WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
    return;
  }
  SetEvent(lookup->done);
  lookup->release();
}

ProxyRoute route_from_result(const WINHTTP_PROXY_RESULT& result) {
  ProxyRoute route;
  for (DWORD i = 0; i < result.cEntries; ++i) {
    const WINHTTP_PROXY_RESULT_ENTRY& entry = result.pEntries[i];
    if (!entry.fProxy) {
      route.push_back(ProxyHop{});
      continue;
    }
    ProxyHop hop;
    hop.direct = false;
    hop.host = narrow(entry.pwszProxy);
    hop.port = entry.ProxyPort;
    // A proxy entry without a host or with port 0 is dropped; if no entry remains, the route is
    // direct.
    if (!hop.host.empty() && hop.port != 0) route.push_back(std::move(hop));
  }
  return route.empty() ? direct_route() : route;
}

// The answer of a configuration script or of auto-detection, or nothing when it does not come
// within the limit (the lookup is cancelled then) or fails.
std::optional<ProxyRoute> ask_automatic_configuration(const std::wstring& url,
                                                      const UserProxyConfig& config) {
  InternetHandle session;
  // The session has to be asynchronous: the result is announced through the callback, which is
  // what lets the wait below have a limit.
  session.handle = WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                               WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
  if (session.handle == nullptr) return std::nullopt;
  InternetHandle resolver;
  if (WinHttpCreateProxyResolver(session.handle, &resolver.handle) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  if (WinHttpSetStatusCallback(
          resolver.handle, on_resolver_status,
          WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_GETPROXYFORURL_COMPLETE,
          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return std::nullopt;
  }
  WINHTTP_AUTOPROXY_OPTIONS options{};
  if (config.value.lpszAutoConfigUrl != nullptr && *config.value.lpszAutoConfigUrl != L'\0') {
    options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
    options.lpszAutoConfigUrl = config.value.lpszAutoConfigUrl;
  }
  if (config.value.fAutoDetect) {
    options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
    options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
  }
  options.fAutoLogonIfChallenged = TRUE;

  auto* lookup = new Lookup;
  if (lookup->done == nullptr) {
    // No lookup was started, so no callback will drop its hold; both are dropped here.
    lookup->release();
    lookup->release();
    return std::nullopt;
  }
  const DWORD started = WinHttpGetProxyForUrlEx(resolver.handle, url.c_str(), &options,
                                                reinterpret_cast<DWORD_PTR>(lookup));
  if (started != ERROR_IO_PENDING && started != ERROR_SUCCESS) {
    lookup->release();  // no callback comes
    lookup->release();
    return std::nullopt;
  }
  // A timeout leaves answered false and a request error leaves completed false. Either way route
  // stays empty, and the caller goes on to the static proxy.
  const bool answered = WaitForSingleObject(lookup->done, AUTO_CONFIG_LIMIT_MS) == WAIT_OBJECT_0;
  std::optional<ProxyRoute> route;
  if (answered && lookup->completed) {
    WINHTTP_PROXY_RESULT result{};
    if (WinHttpGetProxyResult(resolver.handle, &result) == ERROR_SUCCESS) {
      route = route_from_result(result);
      WinHttpFreeProxyResult(&result);
    }
  }
  // Gives up this thread's hold only; the callback may already have freed its own, so lookup must
  // not be touched after this.
  lookup->release();
  // Closing the resolver cancels a lookup still under way.
  return route;
}

}  // namespace

ProxyRoute system_proxy_route(std::string_view host, std::uint16_t port) {
  if (host.empty() || host.find('\0') != std::string_view::npos) return direct_route();
  UserProxyConfig config;
  if (!WinHttpGetIEProxyConfigForCurrentUser(&config.value)) return direct_route();

  if (config.value.fAutoDetect ||
      (config.value.lpszAutoConfigUrl != nullptr && *config.value.lpszAutoConfigUrl != L'\0')) {
    // An automatic answer wins over the static proxy, even when that answer is the direct way.
    if (auto route = ask_automatic_configuration(widen(https_url(host, port)), config)) {
      return *route;
    }
  }
  const std::string proxy = narrow(config.value.lpszProxy);
  if (proxy.empty()) return direct_route();
  // The bypass list is applied to the static proxy only; an automatic answer has returned before
  // this.
  if (bypasses(narrow(config.value.lpszProxyBypass), host, port)) return direct_route();
  return route_from_static_proxy(proxy);
}

}  // namespace vorna::probe
