// The access-control data compiled into the configuration: capabilities and the grant tables
// derived from them. The program grants nothing, so every table is empty.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace vorna::permissions {

// Where a page request may come from for a grant to apply.
struct GrantContext {
  enum class Kind {
    Local,  // pages of the internal origin
    Remote  // remote pages whose URL matches one of the patterns
  };
  Kind kind = Kind::Local;
  std::vector<std::string> url_patterns;  // "*" matches any run of bytes; Remote only

  bool operator==(const GrantContext&) const = default;
};

// A grant of one command to some windows, web views and page origins.
struct Grant {
  std::vector<std::string> windows;   // label patterns ("*" wildcard)
  std::vector<std::string> webviews;  // label patterns; empty means any web view of the windows
  GrantContext context;
  std::vector<std::size_t> scope_ids;  // keys into GrantTables::command_scopes

  bool operator==(const Grant&) const = default;
};

// A capability grants catalogue permissions to windows, web views and origins.
struct Capability {
  std::string identifier;
  std::string description;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  GrantContext context;
  std::vector<std::string> permissions;  // permission identifiers, "module:allow-x"
};

struct ScopeValues {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct GrantTables {
  // Keyed by the command string as a page sends it ("plugin:module|command").
  std::map<std::string, std::vector<Grant>, std::less<>> allowed_commands;
  std::map<std::string, std::vector<Grant>, std::less<>> denied_commands;
  std::map<std::size_t, ScopeValues> command_scopes;
  std::map<std::string, ScopeValues, std::less<>> global_scopes;  // by module key
};

struct AccessControl {
  std::vector<Capability> capabilities;
  GrantTables grants;
};

// What the program ships: no capability, and therefore four empty grant tables.
AccessControl shipped_access_control();

}  // namespace vorna::permissions
