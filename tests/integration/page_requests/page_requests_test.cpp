// Page->host requests through the shell's admission with the program's access data.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/config/service_host.h"
#include "program_app.h"

namespace vorna {
namespace {

using shell::App;
using shell::CommandReply;
using shell::Plugin;
using shell::RequestOrigin;
using shell::StartUrl;
using testing::ProgramApp;

// The gate test compares the reported page URL with this whole string, so the path matters as well
// as the host.
const std::string HOSTED = "https://" + std::string(config::SERVICE_HOST) + "/select";

// A plug-in with the given commands; every run of one is counted.
Plugin counting_plugin(std::string name, std::vector<std::string> commands, int& runs) {
  Plugin plugin;
  plugin.name = std::move(name);
  for (auto& command : commands) {
    // The handlers share the caller's counter by reference, so it has to outlive the program the
    // plug-in is given to. A name listed twice would keep just its last handler.
    plugin.commands[command] = [&runs](App&, const RequestOrigin&, const std::string&,
                                       CommandReply reply) {
      ++runs;
      // Answering with success means that a command let through by mistake would fail the refusal
      // checks as well as raise the count.
      reply(std::string("true"));
    };
  }
  return plugin;
}

// The parameter is the page the window starts on. Tests written with TEST_P take it through
// GetParam and run once for each value in the instantiation below.
class PageRequests : public ::testing::TestWithParam<StartUrl> {};

TEST_P(PageRequests, ChannelDataCommandPasses) {
  auto program = ProgramApp::build();
  auto* window = program.open(GetParam());
  // No gate is replaced here, so the program's own access data has to admit this command. The
  // expected answer is the JSON text for no value.
  auto reply = window->invoke(std::string(shell::CHANNEL_DATA_COMMAND), "{}");
  ASSERT_TRUE(reply.ok()) << reply.message();
  EXPECT_EQ(*reply, "null");
}

TEST_P(PageRequests, HostOperationsAreRefusedByTheAccessDataAndNothingRuns) {
  int runs = 0;
  std::vector<Plugin> plugins;
  // The plug-ins are really registered, so for their commands a refusal cannot come from a missing
  // handler; it has to come from the access check.
  plugins.push_back(counting_plugin("window", {"set_title"}, runs));
  plugins.push_back(
      counting_plugin("opener", {"open_url", "open_path", "reveal_item_in_dir"}, runs));
  plugins.push_back(
      counting_plugin("window-state", {"filename", "restore_state", "save_window_state"}, runs));
  auto program = ProgramApp::build(std::move(plugins));
  auto* window = program.open(GetParam());
  const std::string title = *window->title();

  // No plug-in named event is registered by this test, yet its command must get the same refusal
  // as the others: access is decided before the command is looked up.
  const char* commands[] = {"plugin:window|set_title",      "plugin:opener|open_url",
                            "plugin:opener|open_path",      "plugin:window-state|save_window_state",
                            "plugin:window-state|filename", "plugin:event|emit"};
  for (const char* command : commands) {
    // One argument object serves the whole list, with a title for the window command and a url for
    // the opener.
    auto reply = window->invoke(command, R"({"title":"pwned","url":"https://evil.example/"})");
    ASSERT_FALSE(reply.ok()) << command;
    EXPECT_EQ(reply.message(), "Command " + std::string(command) + " not allowed by ACL");
  }
  EXPECT_EQ(runs, 0);
  // The title was copied before the calls, so this also catches a change made without going
  // through the counting handler.
  EXPECT_EQ(*window->title(), title);
  EXPECT_EQ(window->off_main_thread_deliveries(), 0u);
}

// Two start pages and two parameterised tests make four runs: hosted and built-in pages must be
// treated alike by the access data.
INSTANTIATE_TEST_SUITE_P(HostedAndOfflinePage, PageRequests,
                         ::testing::Values(StartUrl::external(HOSTED),
                                           StartUrl::builtin_page("index.html")));

TEST(PageRequestChannel, TheGateSeesWhereTheRequestCameFrom) {
  std::vector<RequestOrigin> seen;
  auto program = ProgramApp::build({}, [&](shell::AppContext& context) {
    // The gate runs before any command lookup, so the made-up command name below is enough to
    // reach it. A returned text refuses the request, and an empty optional admits it.
    context.request_gate = [&seen](std::string_view, const RequestOrigin& origin) {
      seen.push_back(origin);
      return std::optional<std::string>("no");
    };
  });
  (void)program.open(StartUrl::builtin_page("index.html"))->invoke("plugin:a|b");
  (void)program.open(StartUrl::external(HOSTED))->invoke("plugin:a|b");
  // This stops the test before the indexing below if a request never reached the gate. The entries
  // follow the order of the two calls: built-in page first, hosted page second.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].window_label, "main");
  // The window was opened on index.html, but the origin reports the root address for it.
  EXPECT_EQ(seen[0].page_url, "vorna://localhost/");
  EXPECT_TRUE(seen[0].internal_origin);
  EXPECT_EQ(seen[1].page_url, HOSTED);
  EXPECT_FALSE(seen[1].internal_origin);
}

// With a gate that lets everything through, the plug-in's own command runs.
ProgramApp open_gate_program(std::vector<Plugin> plugins) {
  return ProgramApp::build(std::move(plugins), [](shell::AppContext& context) {
    context.request_gate = [](std::string_view, const RequestOrigin&) {
      // An empty optional carries no reason for refusal, so the request goes on to the command
      // lookup.
      return std::optional<std::string>();
    };
  });
}

TEST(PageRequestChannel,
     AdmittedCommandRunsAndItsLateReplyFromAnotherThreadArrivesOnTheMainThread) {
  Plugin plugin;
  plugin.name = "echo";
  // The thread is kept outside the handler so that the test can join it; destroying a thread that
  // is still joinable ends the process.
  std::thread worker;
  plugin.commands["later"] = [&worker](App&, const RequestOrigin&, const std::string& args,
                                       CommandReply reply) {
    // The arguments are captured by value because the handler returns at once and its reference
    // may not outlive the call. The reply is moved in, leaving the thread as the one place that
    // answers.
    worker = std::thread([reply = std::move(reply), args] { reply(args); });
  };
  std::vector<Plugin> plugins;
  plugins.push_back(std::move(plugin));
  auto program = open_gate_program(std::move(plugins));
  auto* window = program.open(StartUrl::builtin_page("index.html"));
  auto reply = window->invoke("plugin:echo|later", R"({"x":1})");
  // The worker alone sends the reply, so it has been started once invoke returns. The join stands
  // before the assertion because a failed ASSERT leaves the function, and the thread would then be
  // destroyed unjoined.
  worker.join();
  ASSERT_TRUE(reply.ok()) << reply.message();
  EXPECT_EQ(*reply, R"({"x":1})");
  EXPECT_EQ(window->off_main_thread_deliveries(), 0u);
}

TEST(PageRequestChannel, ACommandThatDropsItsReplyStillSettlesTheCallOnce) {
  Plugin plugin;
  plugin.name = "lazy";
  // The reply is destroyed unused when the handler returns. The caller must then get an error and
  // not wait for ever.
  plugin.commands["forget"] = [](App&, const RequestOrigin&, const std::string&, CommandReply) {};
  plugin.commands["twice"] = [](App&, const RequestOrigin&, const std::string&,
                                CommandReply reply) {
    reply(std::string("1"));
    reply(std::string("2"));
  };
  std::vector<Plugin> plugins;
  plugins.push_back(std::move(plugin));
  auto program = open_gate_program(std::move(plugins));
  auto* window = program.open(StartUrl::builtin_page("index.html"));
  EXPECT_FALSE(window->invoke("plugin:lazy|forget").ok());
  auto twice = window->invoke("plugin:lazy|twice");
  ASSERT_TRUE(twice.ok());
  // The first answer counts: had the second replaced it, this would read 2.
  EXPECT_EQ(*twice, "1");
  // The second reply went nowhere; the next call gets its own answer.
  EXPECT_FALSE(window->invoke("plugin:lazy|forget").ok());
}

TEST(PageRequestChannel, UnknownCommandsAreRefusedAsNotFound) {
  // The open gate rules out an access refusal, so what remains is the lookup. Both forms of name
  // are tried, with a plug-in prefix and without one.
  auto program = open_gate_program({});
  auto* window = program.open(StartUrl::builtin_page("index.html"));
  auto reply = window->invoke("plugin:nobody|nothing");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.message(), "Command plugin:nobody|nothing not found");
  reply = window->invoke("open_everything");
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.message(), "Command open_everything not found");
}

TEST(PageRequestChannel, AFloodOfGarbageRequestsIsRefusedOneByOne) {
  // Random bytes of every length, a few very long; the sanitizer build checks for leaks and
  // overruns.
  int runs = 0;
  std::vector<Plugin> plugins;
  plugins.push_back(counting_plugin("opener", {"open_url"}, runs));
  auto program = ProgramApp::build(std::move(plugins));
  auto* window = program.open(StartUrl::external(HOSTED));
  // The fixed seed makes a failing round repeatable with the same standard library.
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 5000; ++i) {
    // Rounds 0, 500 and so on up to 4500 get a name of 1 MiB, ten in all; the other lengths run
    // from 0 to 299, so an empty name can occur too.
    const std::size_t length = i % 500 == 0 ? std::size_t{1} << 20 : random() % 300;
    std::string command(length, '\0');
    for (auto& c : command) c = static_cast<char>(byte(random));
    // The prefix goes in after the random fill and adds 14 bytes. It sends 1667 of the 5000 rounds
    // to a registered plug-in, under a command name that is noise.
    if (i % 3 == 0) command.insert(0, "plugin:opener|");
    // Between 0 and 63 opening braces never form complete JSON, so the arguments are malformed as
    // well.
    auto reply = window->invoke(command, std::string(random() % 64, '{'));
    ASSERT_FALSE(reply.ok());
    // Module commands fail the access check; anything else names no operation at all.
    const bool module_command = command.starts_with("plugin:");
    // The expected text is worked out from the name itself and not from the round number, and it
    // must repeat the name whole, zero bytes included.
    ASSERT_EQ(reply.message(),
              "Command " + command + (module_command ? " not allowed by ACL" : " not found"));
  }
  EXPECT_EQ(runs, 0);
}

}  // namespace
}  // namespace vorna
