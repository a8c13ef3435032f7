/*
 * Carries out the opener's operations on JSON arguments that come from a page. Each one parses the
 * arguments, stops at the first error, and hands the result of the launch or reveal to launched,
 * which makes it a reply. open_url and open_path also test their target against the caller's
 * patterns after parsing and before launching. Nothing is kept between calls.
 */
#include "app/integration/opener/opener_commands.h"

#include <optional>

#include "app/integration/opener/reveal_items.h"
#include "app/integration/opener/system_handler.h"
#include "app/permissions/access_check.h"

namespace vorna::integration {
namespace {

using nlohmann::json;

// Any bytes may arrive from a page: parse without exceptions and refuse what is not an object.
Result<json> parse_object(std::string_view args_json) {
  json args = json::parse(args_json.begin(), args_json.end(), nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded()) return make_error("invalid arguments: malformed JSON");
  if (!args.is_object()) return make_error("invalid arguments: expected an object");
  return args;
}

Result<std::string> required_string(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end()) return make_error(std::string("invalid arguments: missing key ") + key);
  if (!it->is_string()) {
    return make_error(std::string("invalid arguments: ") + key + " must be a string");
  }
  return it->get<std::string>();
}

// Has three outcomes: a missing key or null gives an empty optional, a string gives its value, and
// any other type is an error. So {"with": null} equals leaving it out, while {"with": 5} is
// refused.
Result<std::optional<std::string>> optional_string(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return make_error(std::string("invalid arguments: ") + key + " must be a string");
  }
  return std::optional<std::string>(it->get<std::string>());
}

// Entries that are not objects, or have no string under key, are skipped; a {"path": ...} pattern
// therefore never matches a URL.
bool matches_any(const std::vector<json>& patterns, const char* key, const std::string& text) {
  for (const json& value : patterns) {
    if (!value.is_object()) continue;
    auto it = value.find(key);
    // The type test must come before get_ref, which throws when the value is not a string.
    if (it != value.end() && it->is_string() &&
        permissions::matches_pattern(it->get_ref<const std::string&>(), text)) {
      return true;
    }
  }
  return false;
}

// A denial always wins; with no allowed pattern nothing may be opened.
bool permitted(const OpenerScope& scope, const char* key, const std::string& text) {
  return !matches_any(scope.deny, key, text) && matches_any(scope.allow, key, text);
}

// For the path "/tmp/a" with "viewer" this gives "Not allowed to open path /tmp/a with viewer".
std::string refusal(const char* what, const std::string& target,
                    const std::optional<std::string>& program) {
  std::string text = std::string("Not allowed to open ") + what + " " + target;
  if (program) text += " with " + *program;
  return text;
}

Result<std::string> launched(Result<void> result) {
  if (!result) return result.error();
  return std::string("null");
}

}  // namespace

Result<std::string> open_url(std::string_view args_json, const OpenerScope& scope) {
  auto args = parse_object(args_json);
  if (!args) return args.error();
  auto url = required_string(*args, "url");
  if (!url) return url.error();
  auto with = optional_string(*args, "with");
  if (!with) return with.error();

  // Tested on the target as the page sent it, and the same string is launched below. The refusal
  // names the program as requested, "inAppBrowser" included.
  if (!permitted(scope, "url", *url)) return make_error(refusal("url", *url, *with));

  // Only a view into with, which stays alive until the launch call has returned.
  std::optional<std::string_view> program;
  if (*with && **with != "inAppBrowser") program = **with;
  return launched(launch_system_handler(*url, program));
}

Result<std::string> open_path(std::string_view args_json, const OpenerScope& scope) {
  auto args = parse_object(args_json);
  if (!args) return args.error();
  auto path = required_string(*args, "path");
  if (!path) return path.error();
  auto with = optional_string(*args, "with");
  if (!with) return with.error();

  if (!permitted(scope, "path", *path)) return make_error(refusal("path", *path, *with));

  // No name is special here: "inAppBrowser" would be passed on as a program, unlike in open_url.
  std::optional<std::string_view> program;
  if (*with) program = **with;
  return launched(launch_system_handler(*path, program));
}

Result<std::string> reveal_item_in_dir(std::string_view args_json) {
  auto args = parse_object(args_json);
  if (!args) return args.error();
  auto it = args->find("paths");
  // The end test has to come first, since a missing key leaves nothing to dereference.
  if (it == args->end() || !it->is_array() || it->empty()) {
    return make_error("invalid arguments: paths must be a non-empty list of strings");
  }
  std::vector<std::string> paths;
  // The whole list is checked before anything is shown, so ["/a", 5] fails without revealing "/a".
  for (const json& path : *it) {
    if (!path.is_string()) {
      return make_error("invalid arguments: paths must be a non-empty list of strings");
    }
    paths.push_back(path.get<std::string>());
  }
  return launched(reveal_items(paths));
}

}  // namespace vorna::integration
