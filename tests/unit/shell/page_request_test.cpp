/*
 * Checks how route_page_request decides what happens to a command from a page. The channel data
 * command is recognised first, then the gate may refuse, and only an admitted command is looked up
 * among the plugins. The result is a route with a kind, a refusal text or a pointer to the
 * handler; the tests inspect that route and never run the handler.
 */
#include "shell/core/page_request.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vorna::shell {
namespace {

// Builds a list of one plugin with one command, which is why commands.begin() is enough to find
// the expected handler later.
std::vector<Plugin> plugins_with(std::string name, std::string command) {
  Plugin plugin;
  plugin.name = std::move(name);
  plugin.commands[std::move(command)] = [](App&, const RequestOrigin&, const std::string&,
                                           CommandReply reply) { reply(std::string("1")); };
  return {std::move(plugin)};
}

// An empty optional admits the command; a string refuses it and is the text handed back.
const RequestGate pass_all = [](std::string_view, const RequestOrigin&) {
  return std::optional<std::string>();
};

TEST(PageRequestRoute, ChannelDataPassesEvenAGateThatRefusesEverything) {
  int gate_calls = 0;
  const RequestGate refuse_all = [&](std::string_view, const RequestOrigin&) {
    ++gate_calls;
    return std::optional<std::string>("no");
  };
  const auto route = route_page_request(CHANNEL_DATA_COMMAND, {}, refuse_all, {});
  EXPECT_EQ(route.kind, PageRequestRoute::Kind::ChannelData);
  // The gate would have refused, so the count shows it was not even asked.
  EXPECT_EQ(gate_calls, 0);
  // One byte off is an ordinary command.
  const std::string near = std::string(CHANNEL_DATA_COMMAND) + " ";
  EXPECT_EQ(route_page_request(near, {}, refuse_all, {}).kind, PageRequestRoute::Kind::Refused);
}

TEST(PageRequestRoute, GateRefusalComesBeforeAnyHandler) {
  const auto plugins = plugins_with("window", "set_title");
  const RequestGate gate = [](std::string_view command, const RequestOrigin&) {
    return std::optional<std::string>("Command " + std::string(command) + " not allowed by ACL");
  };
  // The plugin does offer set_title, so the null handler comes from the gate's refusal and not
  // from a failed lookup.
  const auto route = route_page_request("plugin:window|set_title", {}, gate, plugins);
  EXPECT_EQ(route.kind, PageRequestRoute::Kind::Refused);
  EXPECT_EQ(route.refusal, "Command plugin:window|set_title not allowed by ACL");
  EXPECT_EQ(route.handler, nullptr);
}

TEST(PageRequestRoute, WithoutAGateNothingIsAllowed) {
  const auto plugins = plugins_with("opener", "open_url");
  // An empty gate must refuse rather than be skipped or called, since calling an empty
  // std::function throws.
  const auto route = route_page_request("plugin:opener|open_url", {}, RequestGate{}, plugins);
  EXPECT_EQ(route.kind, PageRequestRoute::Kind::Refused);
  EXPECT_EQ(route.refusal, "Command plugin:opener|open_url not allowed by ACL");
}

TEST(PageRequestRoute, AdmittedCommandsReachOnlyTheirExactPluginCommand) {
  const auto plugins = plugins_with("opener", "open_url");
  // The handler is the address of the entry inside plugins, not a copy, so the list must outlive
  // the route and stay unchanged while it is used.
  EXPECT_EQ(route_page_request("plugin:opener|open_url", {}, pass_all, plugins).handler,
            &plugins[0].commands.begin()->second);
  // Near misses in prefix, letter case, spacing and empty parts. The gate admits them all, so the
  // text says "not found" and not "not allowed".
  const char* not_found[] = {"plugin:opener|open_path",
                             "plugin:opener|open_url ",
                             "plugin:Opener|open_url",
                             "plugin:opener",
                             "opener|open_url",
                             "plugin:|open_url",
                             "plugin:opener|",
                             "open_url",
                             ""};
  for (const char* command : not_found) {
    const auto route = route_page_request(command, {}, pass_all, plugins);
    EXPECT_EQ(route.kind, PageRequestRoute::Kind::Refused) << command;
    EXPECT_EQ(route.refusal, "Command " + std::string(command) + " not found");
  }
}

TEST(PageRequestRoute, CommandBytesAreKeptExactlyInTheRefusal) {
  // The length 12 covers the nine visible characters, the zero byte and two bytes that are not
  // valid UTF-8. Without it the string would end at the zero byte.
  const std::string command("plugin:x|\0\xff\xfe", 12);
  const auto route = route_page_request(command, {}, pass_all, {});
  EXPECT_EQ(route.refusal, "Command " + command + " not found");
}

}  // namespace
}  // namespace vorna::shell
