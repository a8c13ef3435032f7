// The internal-URL test per call, on the kind of targets the main window sees.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/navigation/internal_url.h"
#include "url/url.h"

namespace {

constexpr std::string_view SERVICE = "app.vornasaham.com";
constexpr std::string_view INTERNAL = "vorna.localhost";

// Built on the first call and shared by both benchmarks, which fetch it before their timed loops.
const std::vector<std::string>& targets() {
  static const std::vector<std::string> list = {
      "https://app.vornasaham.com/select",
      "https://app.vornasaham.com/saham/BBCA?periode=1y&tab=skor#ringkasan",
      "https://api.eu.app.vornasaham.com/v1/scores",
      "https://evilapp.vornasaham.com/",
      "https://www.idx.co.id/id/data-pasar/laporan-statistik/",
      "http://vorna.localhost/index.html",
      "vorna://localhost/offline.js",
      "mailto:cs@vornasaham.com",
      "tel:+62-21-555-0100",
      "https://wa.me/628111?text=Halo",
      "about:blank",
      "data:text/plain,hi",
  };
  return list;
}

void BM_InternalUrlTest(benchmark::State& state) {
  std::vector<vorna::url::Url> parsed;
  // Parsing is done ahead of the loop, so only the internal-URL test is timed. The result is
  // dereferenced unchecked: each target in the list has to parse.
  for (const std::string& target : targets()) parsed.push_back(*vorna::url::parse(target));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vorna::navigation::is_internal_url(parsed[i], SERVICE, INTERNAL));
    // Wraps from index 11 back to 0, so the time per call is an average over the mix of targets.
    i = (i + 1) % parsed.size();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InternalUrlTest);

// Parses inside the timed loop; the gap to BM_InternalUrlTest is roughly what parsing costs.
void BM_ParseAndInternalUrlTest(benchmark::State& state) {
  const std::vector<std::string>& list = targets();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto url = vorna::url::parse(list[i]);
    benchmark::DoNotOptimize(url && vorna::navigation::is_internal_url(*url, SERVICE, INTERNAL));
    i = (i + 1) % list.size();
  }
  // One target per iteration, so the reported item rate is calls per second.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseAndInternalUrlTest);

}  // namespace

BENCHMARK_MAIN();
