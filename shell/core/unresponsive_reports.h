// What a window does when the engine keeps reporting that its page does not respond. The
// engine repeats the report while the page stays busy (WebView2: about every 15 s); a busy
// system, or a computer waking from sleep, is reason enough. So one report does nothing, a
// second soon after asks the user, and only a page that stays stuck after the user chose to
// reload is built again. Plain logic; main thread.
#pragma once

#include <chrono>
#include <optional>

namespace vorna::shell {

class UnresponsiveReports {
 public:
  using Clock = std::chrono::steady_clock;
  // A report this soon after the previous one asks the user.
  static constexpr std::chrono::seconds ASK_WITHIN{30};
  // The question goes away by itself when no report has come for this long.
  static constexpr std::chrono::seconds QUIET_BEFORE_CLOSING{20};
  // A report this soon after the user chose to reload: the page is built again.
  static constexpr std::chrono::seconds STUCK_AFTER_RELOAD{30};

  enum class Action {
    Nothing,
    Ask,      // show the question (none is open)
    Rebuild,  // the reload did not help: build the web view again
  };

  Action on_report(Clock::time_point now);
  // The open question should close by itself now.
  bool question_goes_away(Clock::time_point now) const;
  // The question closed: the user chose to reload (or to wait, or it went away by itself).
  void on_answer(bool reload, Clock::time_point now);
  bool asking() const { return asking_; }

 private:
  std::optional<Clock::time_point> last_report_;
  std::optional<Clock::time_point> reloaded_at_;
  bool asking_ = false;
};

// The question's words.
inline constexpr const char* BUSY_PAGE_TITLE = "VORNA";
inline constexpr const char* BUSY_PAGE_INSTRUCTION = "Halaman VORNA tidak merespons";
inline constexpr const char* BUSY_PAGE_CONTENT =
    "Anda dapat menunggu hingga halaman merespons kembali, atau memuat ulang halaman. Data yang "
    "belum disimpan di halaman dapat hilang.";
inline constexpr const char* BUSY_PAGE_WAIT = "Tunggu";
inline constexpr const char* BUSY_PAGE_RELOAD = "Muat ulang";

}  // namespace vorna::shell
