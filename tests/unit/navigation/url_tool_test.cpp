// Runs the vorna-url tool on whole inputs and reads its answers back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/config/service_host.h"

namespace {

using nlohmann::json;

// Each test gets its own scratch directory, and the tool runs there as a separate process
// connected only through two files. The tool is expected to answer each input line with one JSON
// line, so tests match answers to inputs by position.
class UrlTool : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    // The process id and the test name keep parallel runs and sibling tests from sharing files.
    dir_ = std::filesystem::temp_directory_path() /
           ("vorna-url-tool-" + std::to_string(::getpid()) + "-" + info->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Feeds `input` to the tool's standard input and returns its output lines.
  std::vector<std::string> run(const std::string& input) {
    const auto in = dir_ / "in.jsonl";
    const auto out = dir_ / "out.jsonl";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // the shell opens the file for the tool.
    std::ofstream(in, std::ios::binary) << input;
    const std::string command =
        std::string("'") + VORNA_URL_TOOL + "' < '" + in.string() + "' > '" + out.string() + "'";
    // A failed run is recorded without stopping, because gtest's fatal assertions need a function
    // that returns void.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream result(out, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(result, line);) lines.push_back(line);
    return lines;
  }

 private:
  std::filesystem::path dir_;
};

TEST_F(UrlTool, AnswersEveryConformanceCaseAsTheUrlStandardExpects) {
  std::ifstream file(VORNA_URL_TEST_DATA);
  ASSERT_TRUE(file) << VORNA_URL_TEST_DATA;
  const json data = json::parse(file);
  std::vector<json> cases;
  std::string input;
  for (const json& entry : data) {
    // Entries that are not objects carry no case. Skipping them before both the push and the
    // append keeps cases and input lines in step.
    if (!entry.is_object()) continue;
    cases.push_back(entry);
    // A missing base is sent as null. Dumping escapes line breaks inside a URL, so each case stays
    // on one line.
    input += json::array({entry["input"], entry.value("base", json())}).dump() + "\n";
  }
  const std::vector<std::string> lines = run(input);
  // The loop below indexes both lists with the same number, so a count that differs has to end the
  // test here.
  ASSERT_EQ(lines.size(), cases.size());

  int mismatches = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const json& expected = cases[i];
    // With exceptions turned off, unparsable text becomes a discarded value. That is not an
    // object, so the next assertion prints the raw line.
    const json answer = json::parse(lines[i], nullptr, false);
    ASSERT_TRUE(answer.is_object()) << lines[i];
    if (expected.value("failure", false)) {
      if (answer != json{{"failure", true}}) {
        ++mismatches;
        ADD_FAILURE() << "expected failure for " << expected["input"] << ", got " << lines[i];
      }
      continue;
    }
    for (const char* key : {"href", "protocol", "username", "password", "host", "hostname", "port",
                            "pathname", "search", "hash", "origin"}) {
      if (!expected.contains(key)) continue;
      // A key absent from the answer reads as null and so differs from an expected string.
      if (answer.value(key, json()) != expected[key]) {
        ++mismatches;
        ADD_FAILURE() << key << " of " << expected["input"] << " against "
                      << expected.value("base", json()) << ": expected " << expected[key]
                      << ", got " << lines[i];
        // One wrong key is enough, so a case adds at most one to the count.
        break;
      }
    }
    EXPECT_TRUE(answer["internal"].is_boolean()) << lines[i];
  }
  EXPECT_EQ(mismatches, 0);
}

TEST_F(UrlTool, AnswersMalformedLinesWithFailureAndKeepsAnswersAligned) {
  const std::string service = "https://" + std::string(vorna::config::SERVICE_HOST) + "/select";
  // Entries 0 to 10 must fail and 11 to 15 must succeed. The checks below use these positions, so
  // a new entry must go in with its index in mind.
  const std::string lines_in[] = {
      "garbage",
      "",
      "[1, 2]",
      "[\"https://a/\"]",
      "[\"https://a/\", null, null]",
      "[null, null]",
      "{\"input\": \"https://a/\"}",
      "[\"x\", \"not a base\"]",
      "[\"https://a/\", 7]",
      "[\"\xff\xfe\", null]",
      "[\"https://a/\", null",
      "[\"" + std::string(1 << 20, 'a') + "\", \"https://b/\"]",
      "[\"" + service + "\", null]",
      "[\"mailto:x@y\", null]",
      "[\"#frag\", \"http://vorna.localhost/index.html\"]",
      "[\"https://a/\", null]\r",
  };
  std::string input;
  for (const std::string& line : lines_in) input += line + "\n";
  const std::vector<std::string> out = run(input);
  ASSERT_EQ(out.size(), std::size(lines_in));

  const std::string failure = R"({"failure":true})";
  for (std::size_t i = 0; i <= 10; ++i) EXPECT_EQ(out[i], failure) << "line " << i;

  const json long_path = json::parse(out[11]);
  // The relative path of 1048576 letters is appended to the 10 characters of the base, giving
  // 1048586.
  EXPECT_EQ(long_path["href"].get<std::string>().size(),
            std::string("https://b/").size() + (1 << 20));
  EXPECT_EQ(json::parse(out[12])["internal"], true);
  EXPECT_EQ(json::parse(out[13])["internal"], false);
  const json internal_page = json::parse(out[14]);
  EXPECT_EQ(internal_page["href"], "http://vorna.localhost/index.html#frag");
  EXPECT_EQ(internal_page["internal"], true);
  // The carriage return before the newline counts as JSON whitespace, so this line still parses.
  EXPECT_EQ(json::parse(out[15])["href"], "https://a/");
}

}  // namespace
