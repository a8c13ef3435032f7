// The URL Standard's single-dot and double-dot path segments ("." and "..", "%2e" spelt in
// any case for a dot).
#pragma once

#include <string_view>

namespace vorna::url::detail {

inline bool is_percent_2e(std::string_view s) {
  return s.size() == 3 && s[0] == '%' && s[1] == '2' && (s[2] | 0x20) == 'e';
}

inline bool is_single_dot_segment(std::string_view s) {
  return s == "." || is_percent_2e(s);
}

inline bool is_double_dot_segment(std::string_view s) {
  switch (s.size()) {
    case 2:
      return s == "..";
    case 4:
      return (s[0] == '.' && is_percent_2e(s.substr(1))) ||
             (is_percent_2e(s.substr(0, 3)) && s[3] == '.');
    case 6:
      return is_percent_2e(s.substr(0, 3)) && is_percent_2e(s.substr(3));
    default:
      return false;
  }
}

}  // namespace vorna::url::detail
