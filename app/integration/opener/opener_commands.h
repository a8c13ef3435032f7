// The opener's host operations as plain functions of their JSON arguments and the patterns
// the caller was granted. They launch synchronously on the calling thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace vorna::integration {

// Patterns granted to one caller for one operation: JSON values such as {"url": "https://*"}
// (open_url) or {"path": "/home/*"} (open_path); "*" matches any run of bytes.
struct OpenerScope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

// {"url": string, "with"?: string}. "inAppBrowser" counts as no program for the launch only.
// Success is the JSON text "null"; errors are the refusal text, an argument error, or the
// launch error's text.
Result<std::string> open_url(std::string_view args_json, const OpenerScope& scope);

// {"path": string, "with"?: string}.
Result<std::string> open_path(std::string_view args_json, const OpenerScope& scope);

// {"paths": [string, ...]}: shows each item selected in its folder.
Result<std::string> reveal_item_in_dir(std::string_view args_json);

}  // namespace vorna::integration
