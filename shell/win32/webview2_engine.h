// The web engine on Microsoft's WebView2 runtime, reached through WebView2Loader.dll beside
// the program.
#pragma once

#include "shell/win32/webview_engine.h"

namespace vorna::shell::win32 {

// The factory of the real program. Each call checks, in this order: the loader beside the
// program (missing: an error naming the file; the installation is broken), then an available
// runtime of MINIMUM_RUNTIME_VERSION or newer (missing: the missing-runtime dialog, then an
// error naming the missing runtime).
EngineFactory webview2_engine_factory();

}  // namespace vorna::shell::win32
