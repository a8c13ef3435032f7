// Measures the Windows build of the URL parser on the URL Standard's conformance data, with
// the IDNA implementation the system offers (icu.dll, else IdnToAscii). Prints the counts and
// the failing inputs; the runner reports them, it does not judge them.
//   url_conformance_check <urltestdata.json>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "url/url.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::ifstream file(argv[1], std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto cases = nlohmann::json::parse(text.str(), nullptr, false);
  if (!cases.is_array()) {
    std::printf("cannot read the conformance data\n");
    return 1;
  }
  const bool icu = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) != nullptr;
  int total = 0;
  int passed = 0;
  for (const auto& test : cases) {
    if (!test.is_object()) continue;
    ++total;
    const std::string input = test.at("input").get<std::string>();
    std::optional<vorna::url::Url> url;
    if (test.at("base").is_null()) {
      url = vorna::url::parse(input);
    } else {
      url = vorna::url::parse(input, test.at("base").get<std::string>());
    }
    const bool ok = test.value("failure", false)
                        ? !url.has_value()
                        : url.has_value() && url->href() == test.value("href", std::string());
    if (ok) {
      ++passed;
    } else {
      std::printf("differs: %s -> %s\n", test.at("input").dump().c_str(),
                  url ? url->href().c_str() : "(failure)");
    }
  }
  std::printf("idna: %s\n", icu ? "icu.dll" : "IdnToAscii");
  std::printf("conformance: %d of %d\n", passed, total);
  return 0;
}
