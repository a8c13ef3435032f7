#include "shell/win32/download_question_dialog.h"

#include "shell/core/download_question.h"
#include "shell/win32/question_dialog.h"

namespace vorna::shell::win32 {

bool ask_about_running_downloads(HWND owner, const std::function<bool()>& goes_away) {
  const Question question{DOWNLOADS_QUESTION_TITLE, DOWNLOADS_QUESTION_INSTRUCTION,
                          DOWNLOADS_QUESTION_CONTENT, DOWNLOADS_QUESTION_WAIT,
                          DOWNLOADS_QUESTION_CLOSE};
  // Where nothing can ask, the close goes ahead as it did before anything was asked.
  return ask_question(owner, question, goes_away) != Answer::First;
}

}  // namespace vorna::shell::win32
