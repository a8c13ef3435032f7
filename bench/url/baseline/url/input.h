// The input clean-up that precedes the basic URL parser.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace baseline::url::detail {

class CleanInput {
 public:
  explicit CleanInput(std::string_view unchanged) : view_(unchanged) {}
  explicit CleanInput(std::string changed) : storage_(std::move(changed)), owned_(true) {}

  std::string_view text() const { return owned_ ? std::string_view(storage_) : view_; }

 private:
  std::string storage_;  // used only when the input had to change
  std::string_view view_;
  bool owned_ = false;
};

// Strips leading and trailing C0 controls and spaces, removes ASCII tab and newline, and
// replaces ill-formed UTF-8 with U+FFFD as the Encoding Standard's UTF-8 decoder does, so
// that the parser sees a string of scalar values. One pass; no copy when nothing changes.
CleanInput clean_input(std::string_view input);

}  // namespace baseline::url::detail
