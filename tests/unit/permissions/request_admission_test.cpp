/*
 * Checks which page commands are admitted and the exact refusal text for the others. A table of
 * commands is crossed with a table of origins and run against the shipped access control, where
 * only the channel data command passes, whatever the origin. A separate test builds an access
 * control with one grant, to show that a plugin command can pass when a grant matches its origin.
 * The last test pins the shipped tables as empty, which is why the plugin commands in the big
 * table are refused.
 */
#include "app/permissions/request_admission.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/config/internal_origin.h"
#include "app/config/service_host.h"

namespace vorna::permissions {
namespace {

// The name becomes part of a gtest test name, so it must be unique and use only letters, digits
// and underscores. The refusal stays empty for a passing command, since the test compares it in
// both cases.
struct CommandCase {
  std::string name;
  std::string command;
  bool passes;
  std::string refusal;  // expected text when refused
};

// Expected for commands that start with the exact lower-case prefix "plugin:", even when nothing
// follows it.
std::string acl_refusal(const std::string& command) {
  return "Command " + command + " not allowed by ACL";
}
// Expected for the other refused commands, including one whose prefix differs only in case.
std::string not_found(const std::string& command) {
  return "Command " + command + " not found";
}

std::vector<CommandCase> command_cases() {
  const std::string channel(CHANNEL_DATA_COMMAND);
  std::string channel_changed = channel;
  // This makes a near miss only while the constant does not itself end in 'A'.
  channel_changed.back() = 'A';
  const std::string huge = "plugin:window|" + std::string(1 << 20, 'x');
  // The explicit length keeps the text after the NUL: 18 characters, the NUL and 3 more make 22.
  // Without it the string would end at "open".
  const std::string with_nul("plugin:opener|open\0url", 22);
  const std::string bad_utf8 = "plugin:\xff\xfe|\xc3(";
  // Refusals must repeat the command byte for byte, including NULs, invalid UTF-8 and a megabyte
  // of text. The cut at 29 is one character less only while the channel constant has 30.
  std::vector<CommandCase> cases = {
      {"window_set_title", "plugin:window|set_title", false,
       acl_refusal("plugin:window|set_title")},
      {"opener_open_url", "plugin:opener|open_url", false, acl_refusal("plugin:opener|open_url")},
      {"window_state_save", "plugin:window-state|save_window_state", false,
       acl_refusal("plugin:window-state|save_window_state")},
      {"unknown_module", "plugin:nowhere|anything", false, acl_refusal("plugin:nowhere|anything")},
      {"bare_prefix", "plugin:", false, acl_refusal("plugin:")},
      {"channel_name_as_plugin", "plugin:" + channel, false, acl_refusal("plugin:" + channel)},
      {"no_prefix", "set_title", false, not_found("set_title")},
      {"upper_case_prefix", "PLUGIN:window|set_title", false, not_found("PLUGIN:window|set_title")},
      {"empty", "", false, not_found("")},
      {"channel_data", channel, true, ""},
      {"channel_data_one_char_changed", channel_changed, false, not_found(channel_changed)},
      {"channel_data_one_char_more", channel + "x", false, not_found(channel + "x")},
      {"channel_data_one_char_less", channel.substr(0, 29), false,
       not_found(channel.substr(0, 29))},
      {"channel_data_with_nul", channel + std::string(1, '\0'), false,
       not_found(channel + std::string(1, '\0'))},
      {"megabyte_command", huge, false, acl_refusal(huge)},
      {"nul_inside", with_nul, false, acl_refusal(with_nul)},
      {"invalid_utf8", bad_utf8, false, acl_refusal(bad_utf8)},
  };
  return cases;
}

struct OriginCase {
  std::string name;
  RequestOrigin origin;
};

// The expected results name no origin, so each command must get the same answer from all three.
std::vector<OriginCase> origin_cases() {
  return {
      {"hosted_page",
       {"main", "main", "https://" + std::string(config::SERVICE_HOST) + "/select", false}},
      {"offline_page", {"main", "main", std::string(config::WINDOWS_INTERNAL_ORIGIN) + "/", true}},
      {"other_window", {"other", "other", "https://evil.example/", false}},
  };
}

// gtest finds this by the argument's type and prints the short name instead of dumping the
// struct's bytes.
void PrintTo(const CommandCase& c, std::ostream* os) {
  *os << c.name;
}
void PrintTo(const OriginCase& c, std::ostream* os) {
  *os << c.name;
}

class RequestAdmissionTable : public testing::TestWithParam<std::tuple<CommandCase, OriginCase>> {};

TEST_P(RequestAdmissionTable, RefusesEveryHostOperationButTheChannelDataRequest) {
  const auto& [c, o] = GetParam();
  const AccessControl shipped = shipped_access_control();
  // Exactly sized copy: an over-read of the command shows under the sanitizers.
  const std::string command = c.command;
  const RequestAdmission admission = admit_page_request(shipped, command, o.origin);
  EXPECT_EQ(admission.passed(), c.passes);
  EXPECT_EQ(admission.refusal, c.refusal);
  // This holds for the passing channel command too: it is admitted without any grant.
  EXPECT_TRUE(admission.grants.empty());
}

// 17 commands times 3 origins give 51 tests, with names such as "empty_from_hosted_page".
INSTANTIATE_TEST_SUITE_P(Shipped, RequestAdmissionTable,
                         testing::Combine(testing::ValuesIn(command_cases()),
                                          testing::ValuesIn(origin_cases())),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_from_" +
                                  std::get<1>(info.param).name;
                         });

TEST(RequestAdmission, ThePluginCommandPassesOnlyWhenAGrantMatches) {
  AccessControl access;
  Grant grant;
  grant.windows = {"main"};
  grant.context.kind = GrantContext::Kind::Local;
  access.grants.allowed_commands["plugin:window|set_title"] = {grant};

  // The window is "main" in both origins, so only the URL and the final flag can decide between
  // them. The grant's Local context matches the first and not the second.
  const RequestOrigin offline{"main", "main", "http://vorna.localhost/", true};
  const RequestOrigin hosted{"main", "main", "https://app.example/", false};
  const RequestAdmission allowed = admit_page_request(access, "plugin:window|set_title", offline);
  EXPECT_TRUE(allowed.passed());
  EXPECT_EQ(allowed.grants, std::vector<Grant>{grant});
  EXPECT_EQ(admit_page_request(access, "plugin:window|set_title", hosted).refusal,
            "Command plugin:window|set_title not allowed by ACL");
}

TEST(ShippedAccessControl, HasNoCapabilityAndFourEmptyTables) {
  const AccessControl shipped = shipped_access_control();
  EXPECT_TRUE(shipped.capabilities.empty());
  EXPECT_TRUE(shipped.grants.allowed_commands.empty());
  EXPECT_TRUE(shipped.grants.denied_commands.empty());
  EXPECT_TRUE(shipped.grants.command_scopes.empty());
  EXPECT_TRUE(shipped.grants.global_scopes.empty());
}

}  // namespace
}  // namespace vorna::permissions
