// The runtime's downloads, observed on every web view of the program (pop-ups included) and
// never taken over: the runtime keeps its own download UI and folder. The program only needs
// to know whether one still runs when its end comes, and to cancel them then.
#pragma once

#include <vector>

#include "WebView2.h"
#include "shell/win32/com_ref.h"

namespace vorna::shell::win32 {

class DownloadWatch {
 public:
  void add(ComRef<ICoreWebView2DownloadOperation> operation);
  // A download still in progress, or interrupted in a way it can resume from.
  bool running();
  // The program's end: every running download is cancelled (the runtime removes its partial
  // file).
  void cancel_all();

 private:
  // Completed and finally interrupted ones are dropped.
  void forget_ended();

  std::vector<ComRef<ICoreWebView2DownloadOperation>> operations_;
};

// The program's downloads. Used on the main thread only (the runtime raises its events there).
DownloadWatch& program_downloads();

}  // namespace vorna::shell::win32
