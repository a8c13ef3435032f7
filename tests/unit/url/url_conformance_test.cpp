// Every case of the URL Standard's conformance data (web-platform-tests urltestdata.json).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "url/parse_with_mapping.h"
#include "url/url.h"

namespace {

using vorna::url::Url;
using vorna::url::detail::DomainMapping;
using vorna::url::detail::Route;

// A copy of text in a heap block of exactly its size, so that a read past the end is seen by
// AddressSanitizer instead of landing in a std::string's spare capacity or terminator.
class ExactBuffer {
 public:
  explicit ExactBuffer(const std::string& text) : size_(text.size()), data_(new char[text.size()]) {
    if (size_ != 0) std::memcpy(data_.get(), text.data(), size_);
  }
  std::string_view view() const { return {data_.get(), size_}; }

 private:
  std::size_t size_;
  std::unique_ptr<char[]> data_;
};

nlohmann::json load_cases() {
  std::ifstream file(VORNA_URL_TEST_DATA, std::ios::binary);
  if (!file) return nullptr;
  std::stringstream text;
  text << file.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, false);
}

// Returns an empty string when the case passes, otherwise what differed.
std::string check_case(const nlohmann::json& test, DomainMapping mapping, Route route) {
  const auto parse = [mapping, route](std::string_view text, const Url* base) {
    return vorna::url::detail::parse_with_domain_mapping(text, base, mapping, route);
  };
  const ExactBuffer input(test.at("input").get<std::string>());
  std::optional<Url> url;
  bool base_failed = false;
  if (test.at("base").is_null()) {
    url = parse(input.view(), nullptr);
  } else {
    const ExactBuffer base_text(test.at("base").get<std::string>());
    const auto base = parse(base_text.view(), nullptr);
    base_failed = !base;
    if (base) url = parse(input.view(), &*base);
  }
  if (test.value("failure", false)) {
    return url ? "expected failure, got " + url->href() : std::string();
  }
  if (!url) return base_failed ? "base failed to parse" : "failed to parse";

  std::string differences;
  auto compare = [&](const char* name, const std::string& actual) {
    if (!test.contains(name)) return;
    const auto expected = test.at(name).get<std::string>();
    if (actual != expected) {
      differences += std::string(name) + ": got \"" + actual + "\", want \"" + expected + "\"; ";
    }
  };
  compare("href", url->href());
  compare("origin", url->origin());
  compare("protocol", url->protocol());
  compare("username", url->username);
  compare("password", url->password);
  compare("host", url->host_component());
  compare("hostname", url->hostname());
  compare("port", url->port_component());
  compare("pathname", url->pathname());
  compare("search", url->search());
  compare("hash", url->hash());
  return differences;
}

void expect_every_case_passes(DomainMapping mapping, Route route = Route::short_route_first) {
  const auto cases = load_cases();
  ASSERT_TRUE(cases.is_array()) << "cannot read " << VORNA_URL_TEST_DATA;

  int total = 0;
  int passed = 0;
  std::vector<std::string> failures;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;  // the file's comments
    ++total;
    const std::string problem = check_case(test, mapping, route);
    if (problem.empty()) {
      ++passed;
    } else {
      const std::string base = test.at("base").is_null() ? "null" : test.at("base").dump();
      failures.push_back("input " + test.at("input").dump() + " base " + base + ": " + problem);
    }
  }
  std::cout << "URL conformance: " << passed << " of " << total << " cases pass\n";
  for (const auto& failure : failures) ADD_FAILURE() << failure;
  EXPECT_GT(total, 0);
}

TEST(UrlConformance, EveryCaseOfTheStandardsTestDataPasses) {
  expect_every_case_passes(DomainMapping::ascii_shortcut);
}

// The shortcut must change no result: with every domain through ICU the data passes as well.
TEST(UrlConformance, EveryCasePassesWithEveryDomainThroughIcu) {
  expect_every_case_passes(DomainMapping::uts46_only);
}

// Nor may the common shape's short route: the state machine alone passes the data as well.
TEST(UrlConformance, EveryCasePassesThroughTheStateMachineAlone) {
  expect_every_case_passes(DomainMapping::ascii_shortcut, Route::state_machine_only);
  expect_every_case_passes(DomainMapping::uts46_only, Route::state_machine_only);
}

}  // namespace
