/*
 * Turns the busy-page texts into a two-button question and reduces its three possible answers to a
 * bool: only the second button gives true.
 */
#include "shell/win32/busy_page_dialog.h"

#include "shell/core/unresponsive_reports.h"
#include "shell/win32/question_dialog.h"

namespace vorna::shell::win32 {

bool ask_about_busy_page(HWND owner, const std::function<bool()>& goes_away) {
  const Question question{BUSY_PAGE_TITLE, BUSY_PAGE_INSTRUCTION, BUSY_PAGE_CONTENT, BUSY_PAGE_WAIT,
                          BUSY_PAGE_RELOAD};
  return ask_question(owner, question, goes_away) == Answer::Second;
}

}  // namespace vorna::shell::win32
