// Time to answer one request of the web view for a built-in page, nonce and policy included.
#include <benchmark/benchmark.h>

#include <string_view>

#include "app/pages/page_server.h"

namespace {

constexpr std::string_view kOrigin = "http://vorna.localhost";
constexpr std::string_view kPolicy =
    "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; img-src 'self' data:";

// Runs the timed loop for one URL. The page table is built before the loop starts, so its cost
// stays out of the reported time.
void serve(benchmark::State& state, std::string_view url) {
  const vorna::pages::BuiltinPageTable table = vorna::pages::packed_builtin_pages();
  for (auto _ : state) {
    // random_u64 is passed as a function, not as a drawn value, and kOrigin fills both origin
    // parameters.
    vorna::pages::Response response = vorna::pages::serve_builtin_page(
        url, kOrigin, kOrigin, table, kPolicy, vorna::pages::random_u64);
    // Nothing else reads the response, so without this the optimiser could drop work that is meant
    // to be timed.
    benchmark::DoNotOptimize(response);
  }
}

void BM_OfflinePage(benchmark::State& state) {
  serve(state, "http://vorna.localhost/");
}
void BM_OfflineScript(benchmark::State& state) {
  serve(state, "http://vorna.localhost/offline.js");
}
// Times one random_u64 call alone, to set against the page timings.
void BM_SystemRandom(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vorna::pages::random_u64());
}

BENCHMARK(BM_OfflinePage);
BENCHMARK(BM_OfflineScript);
BENCHMARK(BM_SystemRandom);

}  // namespace

BENCHMARK_MAIN();
