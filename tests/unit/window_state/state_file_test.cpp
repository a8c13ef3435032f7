/*
 * Pins down the text format in which window states are saved and how strictly it is read back. One
 * reference text and the record it stands for are shared by the tests: writing must give exactly
 * that text, and reading must give that record. The failing inputs are mostly made by editing a
 * single member of the reference text, so each differs from a valid file in one respect. Reading
 * is all or nothing, with unknown members and a missing dpi as the tolerated deviations.
 */
#include "app/integration/window_state/state_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vorna::integration {
namespace {

// The helpers below search this text by its exact spacing, so a change of layout has to be carried
// over to them.
const char* const ONE_RECORD =
    "{\n"
    "  \"main\": {\n"
    "    \"width\": 1280,\n"
    "    \"height\": 800,\n"
    "    \"x\": -5,\n"
    "    \"y\": 40,\n"
    "    \"prev_x\": 10,\n"
    "    \"prev_y\": 20,\n"
    "    \"maximized\": true,\n"
    "    \"visible\": true,\n"
    "    \"decorated\": false,\n"
    "    \"fullscreen\": false,\n"
    "    \"dpi\": 144\n"
    "  }\n"
    "}";

// Positional, in the order of the members in the text above: -5 and 40 are x and y, 10 and 20 are
// prev_x and prev_y.
const WindowStateRecord MAIN_RECORD{1280, 800, -5, 40, 10, 20, true, true, false, false, 144};

TEST(WindowStateFileWrite, OneRecordIsFifteenLinesInTableOrderWithTheDpiLast) {
  const std::string text = serialize_state_file({{"main", MAIN_RECORD}});
  EXPECT_EQ(text, ONE_RECORD);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n') + 1, 15);
}

TEST(WindowStateFileWrite, EmptyCacheIsTwoBraces) {
  EXPECT_EQ(serialize_state_file({}), "{}");
}

TEST(WindowStateFileWrite, ExtremeValuesRoundTrip) {
  // The limits of the unsigned and signed 32-bit members. The lowest value is written as a
  // subtraction because 2147483648 does not fit an int literal. The third key is UTF-8 outside
  // ASCII and must come back byte for byte.
  const WindowStateCache cache = {
      {"a",
       {4294967295u, 0, -2147483647 - 1, 2147483647, -1, 1, false, false, true, true, 4294967295u}},
      {"b", WindowStateRecord{}},
      {"\xC3\xA9t\xC3\xA9", MAIN_RECORD},
  };
  auto parsed = parse_state_text(serialize_state_file(cache));
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(*parsed, cache);
}

TEST(WindowStateFileRead, AcceptsRecordsInAnyMemberOrderAndSkipsOtherMembers) {
  const std::string text = R"({
    "second": {"fullscreen": true, "decorated": true, "visible": false, "maximized": false,
               "prev_y": 0, "prev_x": 0, "y": 2, "x": 1, "height": 4, "width": 3},
    "main": {"width": 1280, "height": 800, "x": -5, "y": 40, "prev_x": 10, "prev_y": 20,
             "maximized": true, "visible": true, "decorated": false, "fullscreen": false,
             "dpi": 144, "extra": {"deep": [1, 2, {"x": null}]}, "zoom": 1.5}
  })";
  auto parsed = parse_state_text(text);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  // The second record lists ten values, so its dpi keeps the default, just as the text has none
  // for it.
  const WindowStateCache expected = {{"main", MAIN_RECORD},
                                     {"second", {3, 4, 1, 2, 0, 0, false, false, true, true}}};
  EXPECT_EQ(*parsed, expected);
  // The extra members are gone at the next save.
  EXPECT_EQ(serialize_state_file({{"main", parsed->at("main")}}), ONE_RECORD);
}

TEST(WindowStateFileRead, AFileOfTheTenMemberLayoutReadsWithoutADpi) {
  std::string old = ONE_RECORD;
  // Cuts from the comma after fullscreen up to the line break before the closing brace, so the
  // JSON stays valid and 15 lines become 14.
  old.replace(old.find(",\n    \"dpi\""), old.find("\n  }") - old.find(",\n    \"dpi\""), "");
  ASSERT_EQ(std::count(old.begin(), old.end(), '\n') + 1, 14) << old;
  auto parsed = parse_state_text(old);
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  WindowStateRecord expected = MAIN_RECORD;
  expected.dpi = 0;
  EXPECT_EQ(parsed->at("main"), expected);
}

TEST(WindowStateFileRead, EmptyObjectGivesEmptyCache) {
  auto parsed = parse_state_text("  {}  ");
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->empty());
}

// Replaces the value of one member. The opening quote in the key keeps "x" from matching inside
// "prev_x". The value ends at a comma, or at the line break for the last member. The member must
// exist, as the search result is not checked.
std::string main_record_with(const std::string& member, const std::string& value) {
  std::string text = ONE_RECORD;
  const std::string key = "\"" + member + "\": ";
  const auto at = text.find(key) + key.size();
  const auto end = text.find_first_of(",\n", at);
  return text.replace(at, end - at, value);
}

// Removes the member's whole line. Not usable for dpi: as the last member it would leave a comma
// dangling on the line before, and the text would fail for that reason instead.
std::string main_record_without(const std::string& member) {
  std::string text = ONE_RECORD;
  const auto at = text.find("    \"" + member + "\"");
  return text.erase(at, text.find('\n', at) + 1 - at);
}

TEST(WindowStateFileRead, AnyFaultMakesTheWholeFileUnusable) {
  const std::string fine = std::string(ONE_RECORD);
  // The numeric rows lie just outside the range: 4294967295 fits the width, 4294967296 does not.
  // In the last row, substr(12) starts at the brace that opens the record, so the result is
  // well-formed JSON whose "a" lacks its members.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing width", main_record_without("width")},
      {"missing fullscreen", main_record_without("prev_y")},
      {"width negative", main_record_with("width", "-1")},
      {"width past 32 bits", main_record_with("width", "4294967296")},
      {"x past 32 bits", main_record_with("x", "2147483648")},
      {"y below 32 bits", main_record_with("y", "-2147483649")},
      {"fraction", main_record_with("height", "800.5")},
      {"integral float", main_record_with("height", "800.0")},
      {"number as string", main_record_with("x", "\"5\"")},
      {"bool as number", main_record_with("maximized", "1")},
      {"null", main_record_with("visible", "null")},
      {"dpi negative", main_record_with("dpi", "-96")},
      {"dpi a fraction", main_record_with("dpi", "144.5")},
      {"dpi as string", main_record_with("dpi", "\"144\"")},
      {"record not an object", "{\"main\": [1, 2]}"},
      {"root not an object", "[]"},
      {"root a number", "42"},
      {"truncated", fine.substr(0, fine.size() / 2)},
      {"last brace missing", fine.substr(0, fine.size() - 1)},
      {"trailing garbage", fine + "x"},
      {"two documents", fine + fine},
      {"empty file", ""},
      {"valid second record, broken first", "{\"a\": {}, \"main\": " + fine.substr(12)},
  };
  for (const auto& [name, text] : cases) {
    EXPECT_FALSE(parse_state_text(text).ok()) << name;
  }
  // The unedited text still parses, so the failures above come from the edits.
  ASSERT_TRUE(parse_state_text(fine).ok());
}

TEST(WindowStateFileRead, NestingLimitIs128) {
  const auto nested = [](int depth) {
    // The record sits at depth 2; an extra member nests the rest.
    std::string inner = std::string(depth - 2, '[') + std::string(depth - 2, ']');
    // Root and record take two levels, so nested(128) adds 126 arrays and is the deepest text
    // accepted.
    std::string text = ONE_RECORD;
    return text.insert(text.find("\"width\""), "\"extra\": " + inner + ", ");
  };
  EXPECT_TRUE(parse_state_text(nested(128)).ok());
  EXPECT_FALSE(parse_state_text(nested(129)).ok());
  // Far deeper than any stack would take if it were built recursively.
  EXPECT_FALSE(parse_state_text(std::string(1'000'000, '[')).ok());
}

TEST(WindowStateFileRead, ReadsFromDiskAndFailsForAMissingFile) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("ws-read-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner scope closes the stream, which flushes the text before it is read back.
    std::ofstream out(dir / "state.json", std::ios::binary);
    // Larger than the 8 KiB read buffer, so it is read in several pieces.
    std::string text = ONE_RECORD;
    text.insert(text.find("\"width\""), "\"pad\": \"" + std::string(20000, 'p') + "\", ");
    out << text;
  }
  auto parsed = read_state_file(dir / "state.json");
  ASSERT_TRUE(parsed.ok()) << parsed.message();
  EXPECT_EQ(parsed->at("main"), MAIN_RECORD);
  EXPECT_FALSE(read_state_file(dir / "missing.json").ok());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vorna::integration
