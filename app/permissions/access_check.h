// The access check the window shell runs for every page->host request.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/permissions/access_control.h"

namespace vorna::permissions {

// Where a request came from.
struct RequestOrigin {
  std::string window_label;
  std::string webview_label;
  std::string url;     // the requesting page's URL
  bool local = false;  // true for pages of the internal origin
};

// The grants that allow `command` for `origin`; empty when none applies or a matching denial
// exists (a denial always wins).
std::vector<Grant> check_access(const GrantTables& tables, std::string_view command,
                                const RequestOrigin& origin);

// Byte-wise pattern match where "*" stands for any run of bytes, including none.
bool matches_pattern(std::string_view pattern, std::string_view text);

}  // namespace vorna::permissions
