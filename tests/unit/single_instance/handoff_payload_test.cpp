#include "app/integration/single_instance/handoff_payload.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vorna::integration {
namespace {

using namespace std::string_literals;

struct BuildCase {
  const char* name;
  std::string cwd;
  std::vector<std::string> args;
  std::string payload;
};

TEST(HandoffPayloadBuild, JoinsDirectoryAndArgumentsWithBarsAndEndsWithOneNul) {
  const std::vector<BuildCase> cases = {
      {"documented example", "D:\\Work", {"app.exe", "--x", "y"}, "D:\\Work|app.exe|--x|y\0"s},
      {"no arguments", "/home/u", {}, "/home/u|\0"s},
      {"empty directory", "", {"vorna"}, "|vorna\0"s},
      {"argument with a bar is not escaped", "/", {"vorna", "a|b"}, "/|vorna|a|b\0"s},
      {"empty argument kept", "/", {"vorna", "", "x"}, "/|vorna||x\0"s},
      {"non-Unicode directory becomes empty", "/tmp/\xff\xfe", {"vorna"}, "|vorna\0"s},
      {"invalid argument bytes become U+FFFD", "/", {"a\xffz"}, "/|a\xEF\xBF\xBDz\0"s},
      {"Unicode passes unchanged",
       "/home/\xC3\xA9t\xC3\xA9",
       {"\xF0\x9F\x98\x80"},
       "/home/\xC3\xA9t\xC3\xA9|\xF0\x9F\x98\x80\0"s},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_handoff_payload(c.cwd, c.args), c.payload) << c.name;
  }
  EXPECT_EQ(build_handoff_payload("D:\\Work", {"app.exe", "--x", "y"}).size(), 22u);
}

struct ParseCase {
  const char* name;
  std::string bytes;
  HandoffMessage message;
};

TEST(HandoffPayloadParse, SplitsAtEveryBarUpToTheFirstNul) {
  const std::vector<ParseCase> cases = {
      {"documented example", "D:\\Work|app.exe|--x|y\0"s, {"D:\\Work", {"app.exe", "--x", "y"}}},
      {"trailing bar gives an empty piece", "a|b|\0"s, {"a", {"b", ""}}},
      {"no bar: directory only", "dir\0"s, {"dir", {}}},
      {"empty payload", ""s, {"", {}}},
      {"only a NUL", "\0"s, {"", {}}},
      {"empty directory piece", "|vorna\0"s, {"", {"vorna"}}},
      {"bars only", "||\0"s, {"", {"", ""}}},
      {"no NUL: all bytes used", "d|a"s, {"d", {"a"}}},
      {"stops at the first NUL", "d|a\0|b\0"s, {"d", {"a"}}},
      {"invalid UTF-8 replaced", "d\xC3|a\xE2\x82\0"s, {"d\xEF\xBF\xBD", {"a\xEF\xBF\xBD"}}},
      {"lone continuation bytes replaced one each",
       "\x80\x80|x"s,
       {"\xEF\xBF\xBD\xEF\xBF\xBD", {"x"}}},
      {"surrogate code point replaced",
       "\xED\xA0\x80|x"s,
       {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", {"x"}}},
      {"overlong encoding replaced", "\xC0\xAF|x"s, {"\xEF\xBF\xBD\xEF\xBF\xBD", {"x"}}},
      {"past U+10FFFF replaced",
       "\xF4\x90\x80\x80"s,
       {"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", {}}},
  };
  for (const auto& c : cases) {
    // An exactly sized heap copy lets the sanitizers see any read past the byte count.
    auto buffer = std::make_unique<char[]>(c.bytes.size() + 1);
    std::copy(c.bytes.begin(), c.bytes.end(), buffer.get());
    EXPECT_EQ(parse_handoff_payload(buffer.get(), c.bytes.size()), c.message) << c.name;
  }
}

TEST(HandoffPayloadParse, NeverReadsPastTheByteCount) {
  const std::string bytes = "d|abc|zzz";
  EXPECT_EQ(parse_handoff_payload(bytes.data(), 5), (HandoffMessage{"d", {"abc"}}));
  EXPECT_EQ(parse_handoff_payload(nullptr, 0), (HandoffMessage{"", {}}));
}

TEST(HandoffPayloadRoundTrip, WhatIsBuiltParsesBackExceptForBarsInArguments) {
  const std::vector<std::string> args = {"/usr/bin/vorna", "--open", "", "x y"};
  const std::string payload = build_handoff_payload("/home/u/dir", args);
  EXPECT_EQ(parse_handoff_payload(payload.data(), payload.size()),
            (HandoffMessage{"/home/u/dir", args}));
}

}  // namespace
}  // namespace vorna::integration
