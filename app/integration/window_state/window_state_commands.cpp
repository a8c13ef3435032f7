/*
 * Turns three named commands into calls on the shared store. Arguments arrive as JSON text and are
 * checked first, so a bad argument is answered with an error before the cache or the file is
 * touched. Success is answered in JSON text too: null for the two operations, a string for the
 * file name.
 */
#include "app/integration/window_state/window_state_commands.h"

#include <nlohmann/json.hpp>
#include <optional>

namespace vorna::integration {
namespace {

using nlohmann::json;

Result<json> parse_args(const std::string& command, const std::string& args_json) {
  // With exceptions off, malformed text yields a discarded value, so it shares one error reply
  // with valid JSON of another type, such as [].
  json args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) {
    return make_error("invalid args for command " + command + ": expected a JSON object");
  }
  return args;
}

// The optional "flags" argument: the store's flags when absent.
Result<std::uint32_t> flags_argument(const std::string& command, const json& args,
                                     std::uint32_t fallback) {
  const auto it = args.find("flags");
  if (it == args.end() || it->is_null()) return fallback;
  // The parser stores -1 and 1.0 as other number kinds, so both stop here. Reading 64 bits keeps
  // 4294967296 from wrapping to 0 before the comparison.
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > 0xFFFFFFFFu) {
    return make_error("invalid args `flags` for command `" + command +
                      "`: expected an unsigned 32-bit integer");
  }
  const auto flags = it->get<std::uint64_t>();
  // The six flags fill bits 1 to 32, so a value above 63 has an unknown bit: 63 passes, 64 fails.
  // 0 passes and selects nothing.
  if (flags > state_flags::ALL)
    return make_error("Invalid state flags bits: " + std::to_string(flags));
  return static_cast<std::uint32_t>(flags);
}

void reply_with(const shell::CommandReply& reply, const Result<void>& result) {
  if (result.ok()) {
    reply(std::string("null"));
  } else {
    reply(result.error());
  }
}

}  // namespace

std::map<std::string, shell::CommandHandler, std::less<>> window_state_commands(
    std::shared_ptr<WindowStateStore> store) {
  std::map<std::string, shell::CommandHandler, std::less<>> commands;

  commands["save_window_state"] = [store](shell::App& app, const shell::RequestOrigin&,
                                          const std::string& args_json, shell::CommandReply reply) {
    auto args = parse_args("save_window_state", args_json);
    if (!args.ok()) return reply(args.error());
    auto flags = flags_argument("save_window_state", *args, store->settings().flags);
    if (!flags.ok()) return reply(flags.error());
    reply_with(reply, store->save(app, *flags));
  };

  commands["restore_state"] = [store](shell::App& app, const shell::RequestOrigin&,
                                      const std::string& args_json, shell::CommandReply reply) {
    auto args = parse_args("restore_state", args_json);
    if (!args.ok()) return reply(args.error());
    const auto label = args->find("label");
    if (label == args->end() || !label->is_string()) {
      return reply(
          make_error("invalid args `label` for command `restore_state`: expected a string"));
    }
    auto flags = flags_argument("restore_state", *args, store->settings().flags);
    if (!flags.ok()) return reply(flags.error());
    const std::string name = label->get<std::string>();
    shell::Window* window = app.get_window(name);
    if (window == nullptr) return reply(make_error("Couldn't find window with label: " + name));
    // The denylist and filter are consulted only in window_ready, so this restores an excluded
    // window as well.
    reply_with(reply, store->restore(*window, *flags));
  };

  commands["filename"] = [store](shell::App&, const shell::RequestOrigin&, const std::string&,
                                 shell::CommandReply reply) {
    reply(json(store->settings().filename).dump());
  };

  return commands;
}

}  // namespace vorna::integration
