// URL parsing speed: the conformance inputs, the navigation URLs the program sees, and the
// inputs built to be slow (whose time must grow linearly with their size). The two corpora
// are also parsed by the parser as it was before its speed work (taken from the repository's
// history when the build is configured; see CMakeLists.txt), so that one run gives the before and after figures under the same machine load. On a shared machine
// run it pinned to one CPU (taskset -c N) with --benchmark_enable_random_interleaving: the CPUs
// may run at different speeds, and a run that moves between them mixes both.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "url/parse_with_mapping.h"
#include "url/url.h"

#ifdef VORNA_URL_BASELINE
#include "bench/url/baseline/url/parse_with_mapping.h"
#include "bench/url/baseline/url/url.h"
#endif

namespace {

// The parser under test.
struct Current {
  using Url = vorna::url::Url;
  static std::optional<Url> parse(std::string_view input, const Url* base, bool all_through_icu) {
    using vorna::url::detail::DomainMapping;
    return vorna::url::detail::parse_with_domain_mapping(
        input, base, all_through_icu ? DomainMapping::uts46_only : DomainMapping::ascii_shortcut);
  }
};

#ifdef VORNA_URL_BASELINE
// The parser of commit af0481b.
struct Baseline {
  using Url = baseline::url::Url;
  static std::optional<Url> parse(std::string_view input, const Url* base, bool all_through_icu) {
    using baseline::url::detail::DomainMapping;
    return baseline::url::detail::parse_with_domain_mapping(
        input, base, all_through_icu ? DomainMapping::uts46_only : DomainMapping::ascii_shortcut);
  }
};
#endif

struct CaseText {
  std::string input;
  std::optional<std::string> base;
};

std::vector<CaseText> conformance_corpus() {
  std::vector<CaseText> cases;
  std::ifstream file(VORNA_URL_TEST_DATA, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const auto data = nlohmann::json::parse(text.str(), nullptr, false);
  if (!data.is_array()) return cases;
  for (const auto& test : data) {
    if (!test.is_object()) continue;
    CaseText c{test.at("input").get<std::string>(), std::nullopt};
    if (test.at("base").is_string()) c.base = test.at("base").get<std::string>();
    cases.push_back(std::move(c));
  }
  return cases;
}

// What a hosted web app and its links hand to the navigation handlers.
std::vector<CaseText> navigation_corpus() {
  const std::string base = "https://app.vornasaham.com/dashboard/orders?page=2";
  std::vector<CaseText> cases;
  for (const char* input : {
           "https://app.vornasaham.com/select?x=1#y",
           "https://app.vornasaham.com/",
           "https://app.vornasaham.com/dashboard/orders/48213?tab=items&sort=-date",
           "https://api.app.vornasaham.com/v2/stock?sku=ABC-123&warehouse=JKT-01",
           "https://cdn.app.vornasaham.com/assets/app.3f9a1c.js",
           "https://eu.west.static.app.vornasaham.com/img/logo@2x.png",
           "https://app.vornasaham.com/reports/2026/12?from=2026-12-01&to=2026-12-15#summary",
           "https://app.vornasaham.com/search?q=kopi%20susu&cat=minuman",
           "https://accounts.example.com/o/oauth2/"
           "auth?client_id=abc&redirect_uri=https%3A%2F%2Fapp.vornasaham.com%2Fcb",
           "http://localhost:8080/health",
           "https://vorna.localhost/index.html",
           "mailto:cs@vornasaham.com?subject=Pesanan%2048213",
           "tel:+62-21-555-0199",
           "whatsapp://send?phone=6281234567890&text=Halo",
           "tg://resolve?domain=vornasaham",
           "data:text/plain;base64,SGFsbyBkdW5pYQ==",
           "about:blank",
           "blob:https://app.vornasaham.com/1b4e28ba-2fa1-11d2-883f-0016d3cca427",
           "https://toko-kopi.example.co.id/produk/kopi-susu-gula-aren",
           "https://www.google.com/maps/place/-6.2,106.8",
       }) {
    cases.push_back(CaseText{input, std::nullopt});
  }
  for (const char* relative : {"/dashboard/customers", "../settings#profile", "?page=3"}) {
    cases.push_back(CaseText{relative, base});
  }
  return cases;
}

// A corpus with its bases parsed by the parser that is timed.
template <class Parser>
struct Corpus {
  struct Case {
    std::string input;
    std::optional<typename Parser::Url> base;
  };
  std::vector<Case> cases;

  explicit Corpus(const std::vector<CaseText>& texts) {
    for (const auto& text : texts) {
      std::optional<typename Parser::Url> base;
      if (text.base) base = Parser::parse(*text.base, nullptr, false);
      cases.push_back(Case{text.input, std::move(base)});
    }
  }
};

// all_through_icu sends every domain through ICU instead of taking the ASCII shortcut, so that
// one run also shows what the shortcut saves.
template <class Parser>
void run_corpus(benchmark::State& state, const Corpus<Parser>& corpus,
                bool all_through_icu = false) {
  const auto& cases = corpus.cases;
  std::size_t bytes = 0;
  for (const auto& c : cases) bytes += c.input.size();
  for (auto _ : state) {
    for (const auto& c : cases) {
      auto url = Parser::parse(c.input, c.base ? &*c.base : nullptr, all_through_icu);
      benchmark::DoNotOptimize(url);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * cases.size()));
  // Seconds per URL (shown with an SI prefix, e.g. "250n" for 250 ns).
  state.counters["per_url"] = benchmark::Counter(
      static_cast<double>(cases.size()),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class Parser>
void BM_ParseConformanceInputs(benchmark::State& state) {
  static const Corpus<Parser> corpus(conformance_corpus());
  run_corpus(state, corpus);
}
#ifdef VORNA_URL_BASELINE
BENCHMARK_TEMPLATE(BM_ParseConformanceInputs, Baseline);
#endif
BENCHMARK_TEMPLATE(BM_ParseConformanceInputs, Current);

template <class Parser>
void BM_ParseConformanceInputsAllThroughIcu(benchmark::State& state) {
  static const Corpus<Parser> corpus(conformance_corpus());
  run_corpus(state, corpus, true);
}
BENCHMARK_TEMPLATE(BM_ParseConformanceInputsAllThroughIcu, Current);

template <class Parser>
void BM_ParseNavigationUrls(benchmark::State& state) {
  static const Corpus<Parser> corpus(navigation_corpus());
  run_corpus(state, corpus);
}
#ifdef VORNA_URL_BASELINE
BENCHMARK_TEMPLATE(BM_ParseNavigationUrls, Baseline);
#endif
BENCHMARK_TEMPLATE(BM_ParseNavigationUrls, Current);

template <class Parser>
void BM_ParseNavigationUrlsAllThroughIcu(benchmark::State& state) {
  static const Corpus<Parser> corpus(navigation_corpus());
  run_corpus(state, corpus, true);
}
BENCHMARK_TEMPLATE(BM_ParseNavigationUrlsAllThroughIcu, Current);

void BM_ParseAndSerialiseAppUrl(benchmark::State& state) {
  const std::string input = "https://app.vornasaham.com/select?x=1#y";
  for (auto _ : state) {
    const auto url = vorna::url::parse(input);
    auto href = url->href();
    benchmark::DoNotOptimize(href);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ParseAndSerialiseAppUrl);

void BM_ParseInternationalHost(benchmark::State& state) {
  const std::string input = "https://toko-kop\xC3\xAD.example/produk";  // through ICU
  for (auto _ : state) {
    auto url = vorna::url::parse(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_ParseInternationalHost);

// Inputs built to be slow. Complexity() fits the times to the input size.
void run_sized(benchmark::State& state, const std::string& input) {
  for (auto _ : state) {
    auto url = vorna::url::parse(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.size()));
  state.SetComplexityN(static_cast<std::int64_t>(input.size()));
}

void BM_Slashes(benchmark::State& state) {
  run_sized(state, "http://a" + std::string(static_cast<std::size_t>(state.range(0)), '/'));
}
BENCHMARK(BM_Slashes)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_HostLabelsAscii(benchmark::State& state) {
  std::string input = "http://";
  for (std::int64_t i = 0; i < state.range(0); ++i) input += "a.";
  run_sized(state, input + "example/");
}
BENCHMARK(BM_HostLabelsAscii)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_HostLabelsInternational(benchmark::State& state) {
  std::string input = "http://";
  for (std::int64_t i = 0; i < state.range(0); ++i) input += "\xC3\x89.";
  run_sized(state, input + "example/");
}
BENCHMARK(BM_HostLabelsInternational)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 100000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_DotDotSegments(benchmark::State& state) {
  std::string input = "http://a/";
  for (std::int64_t i = 0; i < state.range(0); ++i) input += "b/";
  for (std::int64_t i = 0; i < state.range(0); ++i) input += "../";
  run_sized(state, input + "x");
}
BENCHMARK(BM_DotDotSegments)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

void BM_AtSigns(benchmark::State& state) {
  run_sized(state, "http://" + std::string(static_cast<std::size_t>(state.range(0)), '@') + "a/");
}
BENCHMARK(BM_AtSigns)
    ->RangeMultiplier(4)
    ->Range(1 << 14, 1 << 20)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
