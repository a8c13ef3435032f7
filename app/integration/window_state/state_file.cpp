/*
 * Turns the window state cache into JSON text and back. Reading is strict and goes through
 * parse_input whether the source is a stream or text: it parses under a depth limit, then to_cache
 * and to_record check each window's fields. One bad record rejects the whole file, so a caller
 * gets a complete cache or an error. The names written by serialize_state_file must match those
 * to_record looks up.
 */
#include "app/integration/window_state/state_file.h"

#include <array>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

namespace vorna::integration {
namespace {

using nlohmann::json;

template <class T>
std::optional<T> integer(const json& value) {
  // Tested first because is_number_integer is also true for unsigned values, and reading
  // 18446744073709551615 as signed would turn it into -1. For a 32-bit unsigned T, 4294967296 is
  // refused here and -1 by the signed branch below.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
      return std::nullopt;
    }
    return static_cast<T>(v);
  }
  return std::nullopt;  // floats, strings and the rest are the wrong type
}

// False covers both a missing name and a wrong type, and leaves `field` untouched. A boolean must
// be true or false in the file; 0 and 1 are refused.
template <class T>
bool take(const json& record, const char* name, T& field) {
  const auto it = record.find(name);
  if (it == record.end()) return false;
  if constexpr (std::is_same_v<T, bool>) {
    if (!it->is_boolean()) return false;
    field = it->template get<bool>();
    return true;
  } else {
    const auto value = integer<T>(*it);
    if (!value) return false;
    field = *value;
    return true;
  }
}

// Names it does not know are ignored. A further field added to the required chain would make files
// already on disk unreadable; treating it like "dpi" keeps them valid.
std::optional<WindowStateRecord> to_record(const json& value) {
  if (!value.is_object()) return std::nullopt;
  WindowStateRecord r;
  const bool complete =
      take(value, "width", r.width) && take(value, "height", r.height) && take(value, "x", r.x) &&
      take(value, "y", r.y) && take(value, "prev_x", r.prev_x) && take(value, "prev_y", r.prev_y) &&
      take(value, "maximized", r.maximized) && take(value, "visible", r.visible) &&
      take(value, "decorated", r.decorated) && take(value, "fullscreen", r.fullscreen);
  if (!complete) return std::nullopt;
  // Files written before the DPI was kept have no "dpi"; when it is there it must be sound.
  if (value.contains("dpi") && !take(value, "dpi", r.dpi)) return std::nullopt;
  return r;
}

Result<WindowStateCache> to_cache(const json& root) {
  if (!root.is_object()) return make_error("window state is not a JSON object");
  WindowStateCache cache;
  for (const auto& [label, value] : root.items()) {
    auto record = to_record(value);
    if (!record) return make_error("incomplete or malformed record for window " + label);
    cache[label] = *record;
  }
  return cache;
}

template <class Input>
Result<WindowStateCache> parse_input(Input&& input) {
  bool too_deep = false;
  // Values deeper than the limit are dropped as they are parsed, so a hostile file never
  // builds a deep tree; the flag then rejects the whole file.
  const json::parser_callback_t limit = [&too_deep](int depth, json::parse_event_t event, json&) {
    // The root container is at depth 0, so a container is refused once STATE_FILE_NESTING_LIMIT
    // others enclose it. From then on the callback drops everything that follows.
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= STATE_FILE_NESTING_LIMIT) {
      too_deep = true;
    }
    return !too_deep;
  };
  json root;
  try {
    // Without exceptions, a syntax error yields a discarded value, checked below; the catch is for
    // what else may throw while the input is read.
    root = json::parse(std::forward<Input>(input), limit, /*allow_exceptions=*/false);
  } catch (...) {
    return make_error("window state could not be read");
  }
  // Checked before is_discarded, since dropping values can discard the root as well and the error
  // would then blame the syntax.
  if (too_deep) return make_error("window state nests too deeply");
  if (root.is_discarded()) return make_error("window state is not valid JSON");
  return to_cache(root);
}

}  // namespace

Result<WindowStateCache> parse_state_file(std::istream& input) {
  return parse_input(input);
}

Result<WindowStateCache> parse_state_text(std::string_view text) {
  return parse_input(text);
}

Result<WindowStateCache> read_state_file(const std::filesystem::path& file) {
  // Declared before the stream so that it outlives it, as the stream reads through this memory. It
  // is handed over before open because a file buffer may ignore it afterwards.
  std::array<char, 8 * 1024> buffer;
  std::ifstream input;
  input.rdbuf()->pubsetbuf(buffer.data(), buffer.size());
  input.open(file, std::ios::binary);
  if (!input.is_open()) return make_error("cannot open " + file.string());
  return parse_state_file(input);
}

std::string serialize_state_file(const WindowStateCache& cache) {
  // The ordered type keeps the fields in the order they are assigned here. An empty cache gives
  // "{}", which reads back as an empty cache.
  nlohmann::ordered_json root = nlohmann::ordered_json::object();
  for (const auto& [label, r] : cache) {
    nlohmann::ordered_json record = nlohmann::ordered_json::object();
    record["width"] = r.width;
    record["height"] = r.height;
    record["x"] = r.x;
    record["y"] = r.y;
    record["prev_x"] = r.prev_x;
    record["prev_y"] = r.prev_y;
    record["maximized"] = r.maximized;
    record["visible"] = r.visible;
    record["decorated"] = r.decorated;
    record["fullscreen"] = r.fullscreen;
    record["dpi"] = r.dpi;
    root[label] = std::move(record);
  }
  // A label is UTF-8 text from the shell; should one ever be malformed, write U+FFFD rather
  // than fail the save.
  return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace vorna::integration
