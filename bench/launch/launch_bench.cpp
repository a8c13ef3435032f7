// Time from a navigation decision to the system-handler launch returning, with a desktop
// handler that exits at once. The handlers live in a private XDG folder set up before GIO
// is first used; the started processes are reaped between iterations, outside the timing.
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/integration/opener/system_handler.h"
#include "app/navigation/navigation_policy.h"

namespace {

namespace fs = std::filesystem;

class SystemLauncher final : public vorna::navigation::ExternalLauncher {
 public:
  vorna::Result<void> open(std::string_view url) override {
    return vorna::integration::launch_system_handler(url);
  }
};

// A desktop whose default handler for web and mail links is /bin/true; "tg" has none.
std::string make_desktop() {
  char pattern[] = "/tmp/vorna-launch-bench-XXXXXX";
  const fs::path root = ::mkdtemp(pattern);
  fs::create_directories(root / "data/applications");
  fs::create_directories(root / "config");
  std::ofstream(root / "data/applications/vorna-bench-true.desktop")
      << "[Desktop Entry]\nType=Application\nName=Exits at once\nExec=/bin/true %u\n"
         "MimeType=x-scheme-handler/https;x-scheme-handler/mailto;\nNoDisplay=true\n";
  std::ofstream(root / "config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=vorna-bench-true.desktop\n"
         "x-scheme-handler/mailto=vorna-bench-true.desktop\n";
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root / "no-bus").string()).c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  return root.string();
}

// The launch leaves a child watch on the default main context; the program's loop runs it.
void reap_children(benchmark::State& state) {
  state.PauseTiming();
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  state.ResumeTiming();
}

void navigation_to_launch(benchmark::State& state, const char* url) {
  SystemLauncher launcher;
  std::ostringstream err;
  const auto context =
      vorna::navigation::NavigationContext{"app.vornasaham.com", "vorna.localhost"};
  for (auto _ : state) {
    auto decision = vorna::navigation::decide_navigation(url, context, launcher, err);
    benchmark::DoNotOptimize(decision);
    reap_children(state);
  }
}

void BM_InternalNavigationDecision(benchmark::State& state) {
  navigation_to_launch(state, "https://app.vornasaham.com/select?x=1#y");
}
void BM_ExternalWebLinkToLaunchReturned(benchmark::State& state) {
  navigation_to_launch(state, "https://other.example/page?x=1#y");
}
void BM_MailLinkToLaunchReturned(benchmark::State& state) {
  navigation_to_launch(state, "mailto:someone@example.org");
}
void BM_UnhandledSchemeToFailureReported(benchmark::State& state) {
  navigation_to_launch(state, "tg://resolve?domain=vorna");
}
void BM_LaunchWithNamedProgram(benchmark::State& state) {
  for (auto _ : state) {
    auto launched =
        vorna::integration::launch_system_handler("https://other.example/", "/bin/true");
    benchmark::DoNotOptimize(launched);
    reap_children(state);
  }
}

BENCHMARK(BM_InternalNavigationDecision);
BENCHMARK(BM_ExternalWebLinkToLaunchReturned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MailLinkToLaunchReturned)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnhandledSchemeToFailureReported)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LaunchWithNamedProgram)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const fs::path desktop = make_desktop();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(desktop, ignored);
  return 0;
}
