// A question of the program with two answers, as a task dialog owned by a window.
#pragma once

#include <windows.h>

#include <functional>

namespace vorna::shell::win32 {

struct Question {
  const char* title;
  const char* instruction;
  const char* content;
  const char* first;  // the default, and what Escape and the close box mean
  const char* second;
};

enum class Answer { NotAsked, First, Second };

// Shows the question (warning icon) and returns the answer. Runs its own modal loop, so it is
// called from a task of the main loop, never from inside an engine event. goes_away is asked a
// few times a second; once it says so the question closes as if the first answer was chosen.
// Without comctl32 6.0 nothing is asked.
Answer ask_question(HWND owner, const Question& question, const std::function<bool()>& goes_away);

}  // namespace vorna::shell::win32
