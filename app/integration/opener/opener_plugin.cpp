// The "opener" plug-in: registers the link-click script and offers its three host operations.
// The shell admits a request only after its access check; each operation then checks the
// caller's own URL/path patterns and launches off the main thread.
#include <string>
#include <thread>
#include <utility>

#include "app/integration/opener/opener.h"
#include "app/integration/opener/opener_commands.h"
#include "app/permissions/access_check.h"
#include "app/permissions/access_control.h"

namespace vorna::integration {
namespace {

// The patterns that the grants of `command` give the calling page, plus the module's globals.
OpenerScope scope_for(const permissions::AccessControl& access, const std::string& command,
                      const shell::RequestOrigin& origin) {
  const permissions::RequestOrigin caller{origin.window_label, origin.webview_label,
                                          origin.page_url, origin.internal_origin};
  OpenerScope scope;
  const auto& tables = access.grants;
  for (const permissions::Grant& grant : permissions::check_access(tables, command, caller)) {
    for (std::size_t id : grant.scope_ids) {
      auto it = tables.command_scopes.find(id);
      if (it == tables.command_scopes.end()) continue;
      scope.allow.insert(scope.allow.end(), it->second.allow.begin(), it->second.allow.end());
      scope.deny.insert(scope.deny.end(), it->second.deny.begin(), it->second.deny.end());
    }
  }
  if (auto it = tables.global_scopes.find(OPENER_PLUGIN_NAME); it != tables.global_scopes.end()) {
    scope.allow.insert(scope.allow.end(), it->second.allow.begin(), it->second.allow.end());
    scope.deny.insert(scope.deny.end(), it->second.deny.begin(), it->second.deny.end());
  }
  return scope;
}

std::string command_string(std::string_view name) {
  return "plugin:" + std::string(OPENER_PLUGIN_NAME) + "|" + std::string(name);
}

// Launches may block on the desktop for a while; the page's request is answered when they return.
template <class Operation>
void run_detached(Operation operation, shell::CommandReply reply) {
  std::thread([operation = std::move(operation), reply = std::move(reply)]() mutable {
    reply(operation());
  }).detach();
}

}  // namespace

shell::Plugin make_opener_plugin() {
  shell::Plugin plugin;
  plugin.name = std::string(OPENER_PLUGIN_NAME);
  plugin.initialize = [](shell::PluginContext& context) -> Result<void> {
    context.add_document_start_script(std::string(link_click_script()));
    return success();
  };

  // The program's access-control data; it grants no pattern, so every launch is refused here
  // even if a request ever got past the shell's admission.
  auto access =
      std::make_shared<const permissions::AccessControl>(permissions::shipped_access_control());

  plugin.commands["open_url"] = [access](shell::App&, const shell::RequestOrigin& origin,
                                         const std::string& args_json, shell::CommandReply reply) {
    OpenerScope scope = scope_for(*access, command_string("open_url"), origin);
    run_detached([args_json, scope = std::move(scope)] { return open_url(args_json, scope); },
                 std::move(reply));
  };
  plugin.commands["open_path"] = [access](shell::App&, const shell::RequestOrigin& origin,
                                          const std::string& args_json, shell::CommandReply reply) {
    OpenerScope scope = scope_for(*access, command_string("open_path"), origin);
    run_detached([args_json, scope = std::move(scope)] { return open_path(args_json, scope); },
                 std::move(reply));
  };
  plugin.commands["reveal_item_in_dir"] = [](shell::App&, const shell::RequestOrigin&,
                                             const std::string& args_json,
                                             shell::CommandReply reply) {
    run_detached([args_json] { return reveal_item_in_dir(args_json); }, std::move(reply));
  };
  return plugin;
}

}  // namespace vorna::integration
