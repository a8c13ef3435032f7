/*
 * Runs the window state plugin on the headless platform and compares what windows look like with
 * what the state file holds. A test usually writes a record or lets a first run save one, starts a
 * program, opens a window, which restores the record, and then moves, resizes or maximises it.
 * Saving happens through a command or at the end of the run, and the file is parsed again to check
 * the result. The folder on disk is the only thing that passes from one run to the next, so a run
 * must save before the next one starts. The later tests cover runs that end by a quit, the end of
 * the session, a lost display or a failed start.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "app/integration/window_state/state_file.h"
#include "app/integration/window_state/window_state.h"
#include "shell/headless/headless.h"

namespace vorna::integration {
namespace {

namespace fs = std::filesystem;
using shell::Monitor;
using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWindow;

// The scale is 1.0, so sizes taken on these monitors are saved with a DPI of 96.
Monitor monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w,
                std::uint32_t h) {
  return Monitor{std::move(name), {x, y}, {w, h}, 1.0};
}

// One run of a program that registers the store, as the real program does, on the headless
// platform with two monitors side by side.
struct ProgramRun {
  // Not owned: the backend is moved into the app builder, so this pointer must not be used once
  // the app is gone.
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<shell::App> app;
  shell::Plugin plugin;  // a copy, to reach the host operations directly

  // Nothing opens the window by itself, so a test can change the monitors between start() and
  // open(). 800x600 at (100, 100) is what the tests expect wherever no record is applied.
  static shell::WindowConfigEntry entry(const std::string& label) {
    shell::WindowConfigEntry entry;
    entry.label = label;
    entry.auto_create = false;
    entry.width = 800;
    entry.height = 600;
    entry.x = 100;
    entry.y = 100;
    return entry;
  }

  HeadlessWindow* open(const std::string& label = "main") { return open(entry(label)); }
  HeadlessWindow* open(const shell::WindowConfigEntry& entry) {
    auto builder = app->window_builder(entry);
    auto window = builder->build();
    EXPECT_TRUE(window.ok());
    return static_cast<HeadlessWindow*>(*window);
  }

  // Closes every window as the user would and lets the loop end, which saves.
  void finish() {
    for (HeadlessWindow* window : backend->windows()) (void)window->close();
    backend->set_idle_exit(0);
    auto status = app->run();
    // A failed ASSERT leaves only finish(), not the test that called it.
    ASSERT_TRUE(status.ok());
  }

  // Calls the plugin's handler directly and hands back its reply. The reply has to arrive before
  // the handler returns: the callback writes to a local variable, which is read straight
  // afterwards. An unknown command name throws from at().
  Result<std::string> command(const std::string& name, const std::string& args) {
    std::optional<Result<std::string>> answer;
    plugin.commands.at(name)(*app, shell::RequestOrigin{}, args,
                             [&](Result<std::string> reply) { answer = std::move(reply); });
    return std::move(*answer);
  }
};

class WindowStateOnHeadless : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep tests that run at the same time apart. The two inner levels
    // are not created here, so a save has to create them itself.
    dir_ = fs::temp_directory_path() /
           ("window-state-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
           "nested" / "id.test";
    // Two levels up from dir_ is the folder of this test; going further would reach the shared
    // temporary folder.
    fs::remove_all(dir_.parent_path().parent_path());
  }
  void TearDown() override { fs::remove_all(dir_.parent_path().parent_path()); }

  WindowStateSettings settings() const {
    WindowStateSettings s;
    s.identifier = "id.test";
    // The path is copied into the lambda, so the settings do not depend on the fixture.
    s.folder = [dir = dir_]() -> Result<fs::path> { return dir; };
    return s;
  }

  // Builds a program on two monitors that meet at x = 1920 and together reach x = 4480. Records
  // are restored when a window opens, not here, so a test may still replace the monitors
  // afterwards.
  ProgramRun start(WindowStateSettings s) {
    ProgramRun run;
    auto backend = std::make_unique<HeadlessBackend>();
    backend->set_monitors(
        {monitor("left", 0, 0, 1920, 1080), monitor("right", 1920, 0, 2560, 1440)});
    // Taken before the move below, which leaves the local pointer empty.
    run.backend = backend.get();
    run.plugin = make_window_state_plugin(std::move(s));
    shell::AppBuilder builder(std::move(backend));
    // The app gets the same plugin that the run keeps. Tests that save through command() count on
    // both copies working on the same records.
    builder.plugin(run.plugin);
    auto app = builder.build(shell::AppContext{"id.test", {}, {}, {}, {}});
    EXPECT_TRUE(app.ok());
    run.app = std::move(*app);
    return run;
  }
  ProgramRun start() { return start(settings()); }

  fs::path file() const { return dir_ / ".window-state.json"; }
  // A missing file gives an empty string, which the callers then see as a failed comparison or
  // parse.
  std::string file_text() const {
    std::ifstream in(file(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void write_file(const std::string& text) {
    fs::create_directories(dir_);
    // The temporary stream closes at the end of the statement, so the text is on disk before a
    // program starts.
    std::ofstream(file(), std::ios::binary) << text;
  }
  // Replaces the whole file with one record under "main", the label open() uses by default.
  void write_record(const WindowStateRecord& record) {
    write_file(serialize_state_file({{"main", record}}));
  }
  WindowStateRecord saved_main() const {
    auto cache = parse_state_text(file_text());
    EXPECT_TRUE(cache.ok()) << file_text();
    // Without a usable record the default one is returned, so the caller's comparison fails
    // instead of at() throwing.
    return cache.ok() && cache->contains("main") ? cache->at("main") : WindowStateRecord{};
  }

  fs::path dir_;
};

TEST_F(WindowStateOnHeadless, FirstStartRecordsTheConfiguredWindowAndCreatesFolderAndFile) {
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{100, 100}));
  EXPECT_TRUE(*window->is_visible());
  EXPECT_TRUE(window->is_focused());
  run.finish();
  // Order of the values: width, height, x, y, previous x and y, four states from maximised to
  // fullscreen, DPI. The previous position is still (0, 0) because the window never moved.
  EXPECT_EQ(saved_main(),
            (WindowStateRecord{800, 600, 100, 100, 0, 0, false, true, true, false, 96}));
  const std::string text = file_text();
  // The exact number of line breaks pins the layout of the file, which comparing parsed records
  // would not notice.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 14);
}

TEST_F(WindowStateOnHeadless, MovedAndResizedWindowComesBackAtTheSamePlaceAndSize) {
  {
    // The inner scope destroys the first program before the second reads the file.
    ProgramRun run = start();
    HeadlessWindow* window = run.open();
    window->user_move({2100, 300});
    window->user_resize({1024, 700});
    run.finish();
  }
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{2100, 300}));
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{1024, 700}));
  // One move from (100, 100) to (2100, 300) shifts the old position into the previous one.
  EXPECT_EQ(saved_main().prev_x, 100) << "the move before it";
}

TEST_F(WindowStateOnHeadless, MaximisedWindowKeepsItsEarlierGeometryAndIsRestoredMaximised) {
  {
    ProgramRun run = start();
    HeadlessWindow* window = run.open();
    window->user_move({2000, 200});
    window->user_resize({900, 650});
    ASSERT_TRUE(window->maximize().ok());  // moves it to the right monitor's origin
    run.finish();
  }
  const WindowStateRecord saved = saved_main();
  EXPECT_TRUE(saved.maximized);
  // Size and previous position describe the window before it was maximised; only x and y follow it
  // to the monitor's origin. Without this split there would be nothing to go back to when
  // unmaximising.
  EXPECT_EQ((PhysicalSize{saved.width, saved.height}), (PhysicalSize{900, 650}));
  EXPECT_EQ((PhysicalPosition{saved.prev_x, saved.prev_y}), (PhysicalPosition{2000, 200}));
  EXPECT_EQ((PhysicalPosition{saved.x, saved.y}), (PhysicalPosition{1920, 0}));

  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  EXPECT_TRUE(*window->is_maximized());
  ASSERT_TRUE(window->unmaximize().ok());
  // The place to return to comes from the previous position (2000, 200), not from the saved x and
  // y of (1920, 0).
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{2000, 200}));
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{900, 650}));
}

TEST_F(WindowStateOnHeadless, MovesOfAMaximisedWindowKeepTheLastNormalPlaceAsPrevious) {
  {
    ProgramRun run = start();
    HeadlessWindow* window = run.open();
    window->user_move({500, 300});
    ASSERT_TRUE(window->maximize().ok());
    // The window manager takes it through another place, and reports the last one twice.
    window->user_move({-1, -1});
    // If each move shifted the old position into the previous one, this move would leave (-1, -1)
    // there and (500, 300) would be lost.
    window->user_move({1920, 0});
    run.finish();
  }
  WindowStateRecord saved = saved_main();
  EXPECT_TRUE(saved.maximized);
  EXPECT_EQ((PhysicalPosition{saved.prev_x, saved.prev_y}), (PhysicalPosition{500, 300}));
  {
    // Restored maximised; the window manager's moves come after the restore.
    ProgramRun run = start();
    HeadlessWindow* window = run.open();
    ASSERT_TRUE(*window->is_maximized());
    // The second run knows (500, 300) only from the file, so moves of a window that was restored
    // maximised must not overwrite it either.
    window->user_move({0, 0});
    window->user_move({1920, 0});
    run.finish();
  }
  saved = saved_main();
  EXPECT_EQ((PhysicalPosition{saved.prev_x, saved.prev_y}), (PhysicalPosition{500, 300}));

  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  ASSERT_TRUE(window->unmaximize().ok());
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{500, 300}));
}

// A saved position is applied only if the window's rectangle meets some monitor, edges included.
// Otherwise the window stays at the configured (100, 100), while the saved size is used in both
// cases.
TEST_F(WindowStateOnHeadless, PositionOffEveryMonitorIsNotAppliedButSizeIs) {
  struct Case {
    const char* name;
    std::int32_t x, y;
    std::uint32_t width, height;
    PhysicalPosition expected;
  };
  // With a width of 800, x = -801 puts the right edge at -1, outside the left monitor, and x =
  // -800 puts it at 0, which counts. At (-700, -500) the bottom-right corner is (100, 100), on the
  // monitor. x = 5000 lies beyond 4480, where the right monitor ends.
  const std::vector<Case> cases = {
      {"on a removed third monitor", 5000, 100, 800, 600, {100, 100}},
      {"only the bottom-right corner on a monitor", -700, -500, 800, 600, {-700, -500}},
      {"one pixel left of every monitor", -801, 10, 800, 600, {100, 100}},
      {"right edge touching the monitor counts", -800, 10, 800, 600, {-800, 10}},
      {"corner sums past 32 bits must not wrap onto a monitor",
       INT32_MAX - 10,
       10,
       200,
       300,
       {100, 100}},
  };
  for (const auto& c : cases) {
    write_record({c.width, c.height, c.x, c.y, 0, 0, false, true, true, false});
    ProgramRun run = start();
    // In 32 bits, INT32_MAX - 10 + 200 wraps to INT32_MIN + 189, which is inside the 1000 pixels
    // of "far". With the usual monitors a wrapped sum would miss too, and the case would prove
    // nothing.
    if (c.x == INT32_MAX - 10) {
      // A monitor where the wrapped corner would land.
      run.backend->set_monitors(
          {monitor("left", 0, 0, 1920, 1080), monitor("far", INT32_MIN, 0, 1000, 1000)});
    }
    HeadlessWindow* window = run.open();
    EXPECT_EQ(*window->outer_position(), c.expected) << c.name;
    EXPECT_EQ(*window->inner_size(), (PhysicalSize{c.width, c.height})) << c.name;
  }
}

TEST_F(WindowStateOnHeadless, MovesWhileMinimisedAndResizesWhileMaximisedAreNotRecorded) {
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  // Saving with no flags writes the records as the recorder left them.
  const auto recorded = [&] {
    EXPECT_TRUE(run.command("save_window_state", R"({"flags": 0})").ok());
    return saved_main();
  };
  window->user_move({300, 200});
  ASSERT_TRUE(window->minimize().ok());
  window->user_move({-32000, -32000});  // where some systems park minimised windows
  window->user_resize({10, 10});
  // Only the move to (300, 200) made before minimising is in the record; the parked position and
  // the 10x10 size are not.
  EXPECT_EQ(recorded(),
            (WindowStateRecord{800, 600, 300, 200, 100, 100, false, true, true, false, 96}));

  ASSERT_TRUE(window->unminimize().ok());
  // Takes the window back from the parked position to the recorded one, so that the maximise below
  // turns (300, 200) into the previous position.
  window->user_move({300, 200});
  ASSERT_TRUE(window->maximize().ok());  // moves to the monitor's origin: recorded
  window->user_resize({1000, 1000});
  // The record still says not maximised, because a save with flags 0 does not ask the window. The
  // 1000x1000 resize is dropped, as it came while the window was maximised.
  EXPECT_EQ(recorded(),
            (WindowStateRecord{800, 600, 0, 0, 300, 200, false, true, true, false, 96}));
}

TEST_F(WindowStateOnHeadless, RecorderTracksPreviousPositionAndIgnoresEventsOfTheRestore) {
  // A previous position of (7, 8) occurs nowhere else here, so a recorded move of the restore
  // would show by replacing it.
  write_record({640, 480, 400, 300, 7, 8, false, true, true, false});
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  ASSERT_TRUE(run.command("save_window_state", "{}").ok());
  EXPECT_EQ(saved_main(),
            (WindowStateRecord{640, 480, 400, 300, 7, 8, false, true, true, false, 96}))
      << "the restore's own move and resize are not recorded";
  window->user_move({410, 310});
  ASSERT_TRUE(run.command("save_window_state", "{}").ok());
  // The first move by the user is recorded again: 400 becomes the previous x and 410 the current
  // one.
  EXPECT_EQ(saved_main().prev_x, 400);
  EXPECT_EQ(saved_main().x, 410);
}

TEST_F(WindowStateOnHeadless, DefaultRecordCountsAsNoneAndIsReplacedFromTheWindow) {
  // The label is in the file, but a record equal to a default one must not be applied to the
  // window.
  write_record(WindowStateRecord{});
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{100, 100}));
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{800, 600}));
  run.finish();
  // The same record as after a first start with no file at all.
  EXPECT_EQ(saved_main(),
            (WindowStateRecord{800, 600, 100, 100, 0, 0, false, true, true, false, 96}));
}

// A monitor with a task bar along its bottom edge.
Monitor scaled_monitor(std::string name, std::int32_t x, std::int32_t y, std::uint32_t w,
                       std::uint32_t h, double scale, std::uint32_t task_bar) {
  Monitor m{std::move(name), {x, y}, {w, h}, scale};
  m.work_position = {x, y};
  // Unsigned subtraction, so the task bar must not be higher than the monitor. The work area keeps
  // the monitor's top-left corner.
  m.work_size = {w, h - task_bar};
  return m;
}

// The saved size is multiplied by the target monitor's DPI (96 times its scale) and divided by the
// saved DPI, then limited to the work area. The position moves only as far as needed to keep the
// window inside.
TEST_F(WindowStateOnHeadless, SizeFollowsTheScaleOfTheMonitorItComesBackOnWithinItsWorkArea) {
  struct Case {
    const char* name;
    WindowStateRecord record;
    PhysicalPosition position;
    PhysicalSize size;
  };
  // Worked through: 2160 * 96 / 144 = 1440 and 1200 * 144 / 96 = 1800. The laptop's work area is
  // 1920x1040 after its task bar of 40, so 2500x1500 is cut to that and moved to (0, 0). A window
  // 1000 wide at x = 300 ends at 1300 and keeps its x.
  const std::vector<Case> cases = {
      {"saved at 150 %, back at 100 %: two-thirds, the same logical size",
       {2160, 1350, 100, 100, 0, 0, false, true, true, false, 144},
       {100, 100},
       {1440, 900}},
      {"saved at 100 %, back at 150 %",
       {1200, 760, 2000, 100, 0, 0, false, true, true, false, 96},
       {2000, 100},
       {1800, 1140}},
      {"a record without a DPI keeps its physical size",
       {1200, 760, 2000, 100, 0, 0, false, true, true, false, 0},
       {2000, 100},
       {1200, 760}},
      {"the same DPI keeps it too",
       {1200, 760, 100, 100, 0, 0, false, true, true, false, 96},
       {100, 100},
       {1200, 760}},
      {"larger than the work area: within it, from its top-left",
       {2500, 1500, 50, 60, 0, 0, false, true, true, false, 96},
       {0, 0},
       {1920, 1040}},
      {"only too tall: only the top edge moves",
       {1000, 1500, 300, 60, 0, 0, false, true, true, false, 96},
       {300, 0},
       {1000, 1040}},
      {"the monitor of a maximised window's normal place decides",
       {1200, 760, 0, 0, 2000, 100, true, true, true, false, 96},
       {2000, 100},
       {1800, 1140}},
      {"off every monitor: sized for the monitor the window stays on",
       {2160, 1350, 9000, 100, 0, 0, false, true, true, false, 144},
       {100, 100},
       {1440, 900}},
  };
  for (const auto& c : cases) {
    write_record(c.record);
    ProgramRun run = start();
    // Must come before open(), since the restore chooses the monitor and its scale while the
    // window is created.
    run.backend->set_monitors({scaled_monitor("laptop", 0, 0, 1920, 1080, 1.0, 40),
                               scaled_monitor("wide", 1920, 0, 3840, 2160, 1.5, 60)});
    HeadlessWindow* window = run.open();
    // The normal place and size of a maximised window show only after unmaximising.
    if (c.record.maximized) {
      ASSERT_TRUE(window->unmaximize().ok()) << c.name;
    }
    EXPECT_EQ(*window->outer_position(), c.position) << c.name;
    EXPECT_EQ(*window->inner_size(), c.size) << c.name;
  }
}

// The work area is 1024x728. The height of 900 is cut to 728, above the minimum of 700, but the
// width cannot go below 1100 and sticks out 76 pixels on the right. The top-left corner goes to
// (0, 0), so the start of the window stays reachable.
TEST_F(WindowStateOnHeadless, MinimumSizeWinsOverTheWorkAreaAndTheTopLeftStaysOnIt) {
  write_record({1500, 900, 30, 40, 0, 0, false, true, true, false, 96});
  ProgramRun run = start();
  run.backend->set_monitors({scaled_monitor("small", 0, 0, 1024, 768, 1.0, 40)});
  shell::WindowConfigEntry entry = ProgramRun::entry("main");
  entry.min_width = 1100;
  entry.min_height = 700;
  HeadlessWindow* window = run.open(entry);
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{0, 0}));
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{1100, 728}));
}

TEST_F(WindowStateOnHeadless, RecordKeepsTheDpiOfTheMonitorItsSizeWasTakenOn) {
  const std::vector<Monitor> both = {scaled_monitor("laptop", 0, 0, 1920, 1080, 1.0, 40),
                                     scaled_monitor("wide", 1920, 0, 3840, 2160, 1.5, 60)};
  {
    ProgramRun run = start();
    run.backend->set_monitors(both);
    HeadlessWindow* window = run.open();
    // On the wide monitor, whose scale of 1.5 gives the DPI of 144 expected below.
    window->user_move({2000, 100});
    window->user_resize({1800, 1140});
    run.finish();
  }
  EXPECT_EQ(saved_main().width, 1800u);
  EXPECT_EQ(saved_main().dpi, 144u);
  // The external monitor unplugged: the laptop shows the same logical size.
  ProgramRun run = start();
  run.backend->set_monitors({both[0]});
  HeadlessWindow* window = run.open();
  // 1800 * 96 / 144 = 1200 and 1140 * 96 / 144 = 760. The saved position is off the laptop, so the
  // window stays at (100, 100), where this size fits the work area uncut.
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{1200, 760}));
}

// Builds and starts the window in two steps and looks at the state it had when first shown. A
// restore that came after showing would make the window jump or change size before the user's
// eyes.
TEST_F(WindowStateOnHeadless, TheFirstFrameOfAStartedWindowIsTheRestoredOne) {
  for (const bool maximized : {false, true}) {
    // The maximised record has the shape a save gives it: x and y at the monitor's origin, the
    // normal place in the previous position.
    write_record({1200, 760, maximized ? 0 : 300, maximized ? 0 : 200, 300, 200, maximized, true,
                  true, false, 96});
    ProgramRun run = start();
    auto builder = run.app->window_builder(ProgramRun::entry("main"));
    ASSERT_TRUE(builder.ok());
    auto built = builder->start_later().build();
    ASSERT_TRUE(built.ok());
    auto* window = static_cast<HeadlessWindow*>(*built);
    ASSERT_TRUE(run.app->start_window(*window, shell::StartUrl::builtin_page("index.html")).ok());
    ASSERT_TRUE(window->first_shown().has_value());
    const HeadlessWindow::Shown& shown = *window->first_shown();
    // A second show would mean that the window had appeared in some other state before.
    EXPECT_EQ(window->show_count(), 1u) << "maximised " << maximized;
    EXPECT_EQ(shown.loads, 0u) << "shown before the start page is asked for";
    EXPECT_EQ(shown.maximized, maximized);
    // While maximised the window does not have its normal place and size, so these are compared
    // only in the other case.
    if (!maximized) {
      EXPECT_EQ(shown.position, (PhysicalPosition{300, 200}));
      EXPECT_EQ(shown.size, (PhysicalSize{1200, 760}));
    }
    EXPECT_EQ(window->loaded_urls().size(), 1u);
  }
}

TEST_F(WindowStateOnHeadless, RecordedStatesAreRestored) {
  write_record({700, 500, 200, 150, 0, 0, false, false, false, true});
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  EXPECT_FALSE(*window->is_decorated());
  EXPECT_TRUE(*window->is_fullscreen());
  // Leaving fullscreen brings out the normal geometry, which must have been restored underneath.
  ASSERT_TRUE(window->set_fullscreen(false).ok());
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{200, 150}));
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{700, 500}));
}

TEST_F(WindowStateOnHeadless, CorruptedFileGivesTheConfiguredWindowAndIsRewrittenAtExit) {
  // The values differ from the configured window, so any use of the damaged record would show.
  std::string text = serialize_state_file({{"main", {1, 2, 3, 4, 5, 6, false, true, true, false}}});
  // Cutting the end off leaves JSON without its closing braces, which cannot be parsed.
  write_file(text.substr(0, text.size() - 30));
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{100, 100}));
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{800, 600}));
  run.finish();
  EXPECT_EQ(saved_main(),
            (WindowStateRecord{800, 600, 100, 100, 0, 0, false, true, true, false, 96}));
}

// skip_initial_state only stops the restore, and the window is recorded as usual. The denylist and
// the filter keep a window out of the file altogether.
TEST_F(WindowStateOnHeadless, FiltersExcludeOrSkipWindows) {
  write_file(
      serialize_state_file({{"main", {640, 480, 400, 300, 0, 0, false, true, true, false}},
                            {"aside", {640, 480, 400, 300, 0, 0, false, true, true, false}}}));
  WindowStateSettings s = settings();
  s.skip_initial_state = {"main"};
  s.denylist = {"other"};
  // True means the window is handled, so only "hidden" is turned away.
  s.filter = [](const std::string& label) { return label != "hidden"; };
  ProgramRun run = start(std::move(s));
  HeadlessWindow* main = run.open("main");
  HeadlessWindow* aside = run.open("aside");
  run.open("other");
  run.open("hidden");
  EXPECT_EQ(*main->outer_position(), (PhysicalPosition{100, 100})) << "not restored";
  EXPECT_EQ(*aside->outer_position(), (PhysicalPosition{400, 300}));
  main->user_move({120, 130});
  ASSERT_TRUE(run.command("save_window_state", "{}").ok());
  auto cache = parse_state_text(file_text());
  ASSERT_TRUE(cache.ok());
  // "main" and "aside" remain; "other" and "hidden" were open during the save but left no record.
  EXPECT_EQ(cache->size(), 2u) << file_text();
  EXPECT_EQ(cache->at("main").x, 120) << "skipped at creation, recorded afterwards";
}

TEST_F(WindowStateOnHeadless, HostOperationsAndTheirErrorTexts) {
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  // Replies are JSON text, so the name comes back in quotes.
  EXPECT_EQ(run.command("filename", "{}").value(), "\".window-state.json\"");
  EXPECT_EQ(run.command("save_window_state", R"({"flags": 64})").message(),
            "Invalid state flags bits: 64");
  // The largest 32-bit value must appear unsigned in the message, not as -1.
  EXPECT_EQ(run.command("restore_state", R"({"label": "main", "flags": 4294967295})").message(),
            "Invalid state flags bits: 4294967295");
  EXPECT_EQ(run.command("restore_state", R"({"label": "nope"})").message(),
            "Couldn't find window with label: nope");
  EXPECT_FALSE(run.command("restore_state", "{}").ok());

  // Flags may be left out, and a restore without a result to give answers with JSON null.
  ASSERT_EQ(run.command("restore_state", R"({"label": "main"})").value(), "null");
  EXPECT_TRUE(window->is_focused());
}

}  // namespace
}  // namespace vorna::integration

namespace vorna::integration {
namespace {

using shell::headless::HeadlessBackend;

// Runs ending other than by closing the window: a quit (a termination signal), the end of the
// session with the window still usable, and a lost display where it can no longer be asked.
class RunEndOnHeadless : public WindowStateOnHeadless {};

TEST_F(RunEndOnHeadless, AQuitWithTheWindowOpenRecordsTheLiveWindow) {
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  window->user_move({300, 200});
  window->user_resize({1000, 700});
  ASSERT_TRUE(window->maximize().ok());
  ASSERT_TRUE(window->set_decorations(false).ok());
  // Posted, so that the exit happens inside the running loop with the window still open, unlike
  // finish(), which closes the windows first.
  run.app->post([app = run.app.get()] { app->exit(0); });
  auto status = run.app->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 0);
  const WindowStateRecord saved = saved_main();
  EXPECT_TRUE(saved.maximized) << "asked of the window, which still existed";
  // The recorder does not hear of changed decorations, so false can only have come from asking the
  // window during the save.
  EXPECT_FALSE(saved.decorated);
  EXPECT_EQ((PhysicalSize{saved.width, saved.height}), (PhysicalSize{1000, 700}));
  EXPECT_EQ((PhysicalPosition{saved.prev_x, saved.prev_y}), (PhysicalPosition{300, 200}));
}

TEST_F(RunEndOnHeadless, TheEndOfTheSessionSavesOnceFromTheLiveWindow) {
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  HeadlessBackend* backend = run.backend;
  run.app->post([&] {
    ASSERT_TRUE(window->set_decorations(false).ok());
    // The save is done by the time this call returns, so the file can be read on the next line.
    backend->end_requests.exit_event_now(/*windows_usable=*/true);
    EXPECT_FALSE(saved_main().decorated);
    // A second end (another message, the loop's own end) writes nothing more.
    ASSERT_TRUE(window->set_decorations(true).ok());
    backend->end_requests.exit_event_now(true);
    run.app->exit(0);
  });
  ASSERT_TRUE(run.app->run().ok());
  EXPECT_FALSE(saved_main().decorated);
}

TEST_F(RunEndOnHeadless, ALostDisplayWritesTheLastKnownRecordWithoutAskingTheWindow) {
  ProgramRun run = start();
  HeadlessWindow* window = run.open();
  HeadlessBackend* backend = run.backend;
  // This move reaches the recorder as an event, so it is known without asking the window later.
  window->user_move({400, 300});
  run.app->post([&] {
    // Changes the window could report but the recorder never heard of.
    ASSERT_TRUE(window->set_decorations(false).ok());
    ASSERT_TRUE(window->hide().ok());
    backend->end_requests.exit_event_now(/*windows_usable=*/false);
    // After a lost display the app lists no windows any more, so nothing can ask one that is no
    // longer usable.
    EXPECT_TRUE(run.app->windows().empty());
    run.app->exit(0);
  });
  ASSERT_TRUE(run.app->run().ok());
  const WindowStateRecord saved = saved_main();
  EXPECT_EQ((PhysicalPosition{saved.x, saved.y}), (PhysicalPosition{400, 300}));
  EXPECT_EQ((PhysicalPosition{saved.prev_x, saved.prev_y}), (PhysicalPosition{100, 100}));
  // Both keep their recorded values although the window was undecorated and hidden, which shows
  // that it was not asked.
  EXPECT_TRUE(saved.decorated);
  EXPECT_TRUE(saved.visible);
}

TEST_F(RunEndOnHeadless, AFailedStartLeavesTheFileAsItWas) {
  write_record(WindowStateRecord{700, 500, 50, 60, 50, 60, false, true, true, false});
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24);
  // With a time a day old, even a rewrite with identical text is noticed, however coarse the file
  // system's clock.
  fs::last_write_time(file(), old_time);
  const std::string before = file_text();

  struct Case {
    const char* name;
    bool fail_creation;
  };
  // In one case the window itself fails; in the other no window is created and the setup step
  // returns an error. Neither run has a state worth saving, so the earlier record must survive.
  for (const Case& c : {Case{"window cannot be created", true}, Case{"setup step fails", false}}) {
    auto backend = std::make_unique<HeadlessBackend>();
    if (c.fail_creation) backend->fail_window_creation("no web view runtime");
    shell::AppBuilder builder(std::move(backend));
    builder.plugin(make_window_state_plugin(settings()));
    builder.setup([&](shell::App& app) -> Result<void> {
      shell::WindowConfigEntry entry;
      entry.auto_create = false;
      if (c.fail_creation) {
        auto window = app.window_builder(entry)->build();
        // Passing the error on from the setup step is what makes run() fail.
        if (!window.ok()) return window.error();
        return success();
      }
      return make_error("'main' is missing");
    });
    auto app = builder.build(shell::AppContext{"id.test", {}, {}, {}, {}});
    // Building succeeds in both cases; the failure comes only from run(), when the plugin is
    // already registered.
    ASSERT_TRUE(app.ok());
    EXPECT_FALSE((*app)->run().ok()) << c.name;
    EXPECT_EQ(file_text(), before) << c.name;
    EXPECT_EQ(fs::last_write_time(file()), old_time) << c.name;
  }
}

}  // namespace
}  // namespace vorna::integration
