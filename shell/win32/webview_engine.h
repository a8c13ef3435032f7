// The seam between a Win32 window and the web engine inside it. The WebView2 engine is the
// real one; tests put their own engine behind it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/win32/engine_settings.h"
#include "shell/win32/webview_host.h"

namespace vorna::shell::win32 {

struct EngineSetup {
  std::wstring data_folder;  // exists already
  std::string browser_arguments;
  EngineSettings settings;
  // Runs a task that makes a window on a later turn of the main thread's loop, outside the
  // engine's event being raised. Such tasks run one at a time: making a window runs the loop,
  // and a page that opens many windows at once must not nest one creation inside the next.
  std::function<void(std::function<void()>)> post_window_task;
  ReportLine report_line;  // the support log: engine version, lost and busy pages; may be empty
};

class WebViewEngine {
 public:
  virtual ~WebViewEngine() = default;

  // Creates the web view as a child of parent, applies the settings, registers the host's
  // scripts and event routing (before any navigation) and loads start_url (nothing when it is
  // empty: see navigate); an engine made for a page's new window loads nothing (the runtime
  // loads the page into it). Window messages
  // are dispatched while the engine is being created. host outlives the engine.
  virtual Result<void> create(HWND parent, const EngineSetup& setup, WebViewHost& host,
                              const std::string& start_url) = 0;
  // Loads url as the first address of an engine created with an empty start URL.
  virtual Result<void> navigate(const std::string& url) {
    return make_error("this web view cannot be given its start page later: " + url);
  }
  // The client area of the parent changed (never to the 0x0 of a minimised window).
  virtual void set_bounds(const RECT& bounds) = 0;
  // The parent was minimised (false) or shown at a size again (true).
  virtual void set_visible(bool visible) = 0;
  virtual void parent_moved() = 0;
  virtual void focus() = 0;
  // The URL shown now.
  virtual Result<std::string> url() const = 0;
  // Releases the web view; called before the parent window goes away.
  virtual void close() = 0;
};

// Makes the engine of one window. Called on the main thread before the native window exists,
// so a broken installation or a missing runtime ends the window creation early.
using EngineFactory = std::function<Result<std::unique_ptr<WebViewEngine>>()>;

}  // namespace vorna::shell::win32
