// What a window does when the process that renders its page dies: reload the page, unless the
// page keeps dying before its reload has finished, in which case the window is left as it is
// rather than spinning in a crash loop. Plain logic shared by every platform; main thread.
#pragma once

namespace vorna::shell {

class CrashReloadGuard {
 public:
  // Deaths in a row, each before the reload of the one before had finished, after which the
  // window stops reloading.
  static constexpr int MAX_DEATHS_DURING_RELOAD = 3;

  enum class Action {
    Reload,   // load the page again
    GiveUp,   // stop reloading; say so once
    Nothing,  // already given up
  };

  // The page's process died (not by the program's own doing).
  Action on_process_gone();
  // A load of the page finished: the page is alive again, the count starts over.
  void on_load_finished();

 private:
  bool reload_pending_ = false;
  int deaths_during_reload_ = 0;
  bool given_up_ = false;
};

// The one line written to standard error when a window gives up.
inline constexpr const char* CRASH_LOOP_LINE =
    "Proses halaman web berhenti 3 kali berturut-turut sebelum halaman selesai dimuat ulang; "
    "jendela dibiarkan apa adanya";

}  // namespace vorna::shell
