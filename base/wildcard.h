// Patterns where "*" stands for any run of characters.
#pragma once

#include <cstddef>
#include <string_view>

namespace vorna {

enum class LetterCase { Exact, Ignored };

// Greedy match with one backtrack point: linear in practice, never recursive. Ignored case
// folds ASCII letters only.
inline bool wildcard_match(std::string_view pattern, std::string_view text,
                           LetterCase letters = LetterCase::Exact) {
  const auto fold = [letters](char c) {
    return letters == LetterCase::Ignored && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a')
                                                                  : c;
  };
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && fold(pattern[p]) == fold(text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace vorna
