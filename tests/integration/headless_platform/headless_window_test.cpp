// The headless platform's windows behave like a real platform's: physical sizes from the
// monitor's scale, limits, centring, state changes with their events, closing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/headless/headless.h"

namespace vorna::shell::headless {
namespace {

// The shell normally fills in the start address; these tests talk to the platform directly, so it
// is set here. No handlers are set, and a test that needs them adds its own.
WebViewSpec spec_for(WindowConfigEntry config) {
  WebViewSpec view_spec;
  view_spec.config = std::move(config);
  view_spec.start_url = "vorna://localhost/";
  return view_spec;
}

// All sizes are logical. The limits lie below the starting size, so they do not alter the window
// until something shrinks it.
WindowConfigEntry vorna_like_entry() {
  WindowConfigEntry entry;
  entry.width = 1440;
  entry.height = 900;
  entry.min_width = 1100;
  entry.min_height = 700;
  entry.center = true;
  return entry;
}

class HeadlessWindows : public ::testing::Test {
 protected:
  HeadlessWindow* create(WindowConfigEntry config) {
    auto window = backend_.create_window(spec_for(std::move(config)));
    EXPECT_TRUE(window.ok());
    // The EXPECT above records a failure but does not stop, so this check keeps the lines below
    // from using a missing window.
    if (!window) return nullptr;
    owned_.push_back(std::move(*window));
    // The pointer stays good when owned_ grows, because the vector moves the owners and not the
    // windows.
    auto* headless = static_cast<HeadlessWindow*>(owned_.back().get());
    // Added after the creation, so events_ holds only what happens to the window afterwards. The
    // events of every window made by this helper go into the same list.
    headless->listen([this](Window&, const WindowEvent& event) { events_.push_back(event); });
    return headless;
  }
  std::vector<WindowEventKind> kinds() const {
    std::vector<WindowEventKind> result;
    for (const auto& event : events_) result.push_back(event.kind);
    return result;
  }

  HeadlessBackend backend_;
  std::vector<std::unique_ptr<WindowBase>> owned_;
  std::vector<WindowEvent> events_;
};

// With a scale of 1.5, 1440 by 900 becomes 2160 by 1350 and the minimum of 1100 by 700 becomes
// 1650 by 1050. Centred on 3840 by 2160, that leaves (3840 - 2160) / 2 = 840 and (2160 - 1350) / 2
// = 405.
TEST_F(HeadlessWindows, LogicalSizesBecomePhysicalOnTheScaledPrimaryMonitorAndTheWindowIsCentred) {
  backend_.set_monitors(
      {Monitor{"HiDPI", {0, 0}, {3840, 2160}, 1.5}, Monitor{"Side", {3840, 0}, {1920, 1080}, 1.0}});
  auto* window = create(vorna_like_entry());
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{2160, 1350}));
  EXPECT_EQ(window->min_inner_size(), (PhysicalSize{1650, 1050}));
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{840, 405}));
  EXPECT_EQ(*window->scale_factor(), 1.5);
}

// With x alone the 100 is dropped and the window starts at the corner of the first monitor,
// (-1920, 0). Adding y makes both count, and (100, 50) is used as given.
TEST_F(HeadlessWindows, PositionAppliesOnlyWhenBothCoordinatesAreGiven) {
  backend_.set_monitors({Monitor{"Left", {-1920, 0}, {1920, 1080}, 1.0},
                         Monitor{"Right", {0, 0}, {1920, 1080}, 1.0}});
  WindowConfigEntry only_x;
  only_x.x = 100;
  EXPECT_EQ(*create(only_x)->outer_position(), (PhysicalPosition{-1920, 0}));
  WindowConfigEntry both = only_x;
  both.y = 50;
  EXPECT_EQ(*create(both)->outer_position(), (PhysicalPosition{100, 50}));
}

TEST_F(HeadlessWindows, SizeChangesRespectTheLimitsAndReportResizedOnlyOnChange) {
  WindowConfigEntry entry = vorna_like_entry();
  entry.max_width = 1600;
  auto* window = create(entry);
  // 800 by 600 lies below both minimums, so each side is raised on its own: 1100 by 700.
  ASSERT_TRUE(window->set_inner_size({800, 600}).ok());
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{1100, 700}));
  // Only the width has a maximum, so 5000 by 5000 becomes 1600 by 5000. Limits bind the user's
  // resizing as well as the calls.
  window->user_resize({5000, 5000});
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{1600, 5000}));
  // The same size again: no event may follow, which is why two are expected after three changes.
  window->user_resize({1600, 5000});
  ASSERT_EQ(events_.size(), 2u);
  EXPECT_EQ(events_[1].kind, WindowEventKind::Resized);
  EXPECT_EQ(events_[1].size, (PhysicalSize{1600, 5000}));
}

TEST_F(HeadlessWindows, MaximiseAndFullScreenCoverTheMonitorAndGiveBackTheEarlierGeometry) {
  auto* window = create(vorna_like_entry());
  const PhysicalPosition position = *window->outer_position();
  const PhysicalSize size = *window->inner_size();

  ASSERT_TRUE(window->maximize().ok());
  EXPECT_TRUE(*window->is_maximized());
  EXPECT_EQ(*window->outer_position(), (PhysicalPosition{0, 0}));
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{1920, 1080}));
  // Checked before the later steps add more events. The window started centred and smaller than
  // the monitor, so covering it changes both position and size, and the move is reported first.
  EXPECT_EQ(kinds(), (std::vector{WindowEventKind::Moved, WindowEventKind::Resized}));

  // Full screen is entered from the maximised state here. The geometry to return to must survive
  // that: if entering full screen saved the current one over it, unmaximize() below would give
  // back the monitor's size.
  ASSERT_TRUE(window->set_fullscreen(true).ok());
  ASSERT_TRUE(window->set_fullscreen(false).ok());
  EXPECT_TRUE(*window->is_maximized());  // leaving full screen returns to the maximised state
  ASSERT_TRUE(window->unmaximize().ok());
  EXPECT_EQ(*window->outer_position(), position);
  EXPECT_EQ(*window->inner_size(), size);

  // The same from the normal state, where leaving full screen leads straight back to the earlier
  // size.
  ASSERT_TRUE(window->set_fullscreen(true).ok());
  EXPECT_TRUE(*window->is_fullscreen());
  EXPECT_EQ(*window->inner_size(), (PhysicalSize{1920, 1080}));
  ASSERT_TRUE(window->set_fullscreen(false).ok());
  EXPECT_EQ(*window->inner_size(), size);
}

TEST_F(HeadlessWindows, StateFlagsFollowTheEntryAndTheCalls) {
  WindowConfigEntry entry;
  entry.visible = false;
  entry.decorated = false;
  entry.maximized = true;
  entry.title = "VORNA";
  auto* window = create(entry);
  EXPECT_FALSE(*window->is_visible());
  EXPECT_FALSE(*window->is_decorated());
  EXPECT_TRUE(*window->is_maximized());
  EXPECT_FALSE(window->is_focused());  // a hidden window does not take focus
  EXPECT_EQ(*window->title(), "VORNA");

  ASSERT_TRUE(window->minimize().ok());
  EXPECT_TRUE(*window->is_minimized());
  // Focus needs a window the user can see, so this one call also shows the hidden window and
  // undoes the minimising.
  ASSERT_TRUE(window->set_focus().ok());
  EXPECT_TRUE(window->is_focused());
  EXPECT_TRUE(*window->is_visible());
  EXPECT_FALSE(*window->is_minimized());
  ASSERT_TRUE(window->set_decorations(true).ok());
  EXPECT_TRUE(*window->is_decorated());
}

// A new visible window takes the focus from the one before it, and set_focus() moves it back. At
// no checked point do both have it.
TEST_F(HeadlessWindows, FocusMovesBetweenWindows) {
  const WindowConfigEntry plain;
  auto* first = create(plain);
  auto* second = create(plain);
  EXPECT_TRUE(second->is_focused());
  ASSERT_TRUE(first->set_focus().ok());
  EXPECT_TRUE(first->is_focused());
  EXPECT_FALSE(second->is_focused());
}

TEST_F(HeadlessWindows, MonitorsCanBeRemovedWhileRunningAndTheScaleFollowsTheWindow) {
  backend_.set_monitors(
      {Monitor{"A", {0, 0}, {1920, 1080}, 1.0}, Monitor{"B", {1920, 0}, {2560, 1440}, 2.0}});
  const WindowConfigEntry plain;
  auto* window = create(plain);
  // x = 2000 lies to the right of 1920, where monitor B begins, so the scale becomes B's 2.0.
  window->user_move({2000, 100});
  EXPECT_EQ(*window->scale_factor(), 2.0);
  EXPECT_EQ(window->available_monitors()->size(), 2u);
  // B goes while the window is on it. Its position is now on no monitor, and the scale falls back
  // to that of the remaining one.
  backend_.set_monitors({Monitor{"A", {0, 0}, {1920, 1080}, 1.0}});
  EXPECT_EQ(window->available_monitors()->size(), 1u);
  EXPECT_EQ(*window->scale_factor(), 1.0);
}

// Both events arrive before close() returns, without a loop running. The object can still be asked
// afterwards because owned_ holds it; a second close() and the size query then fail instead of
// answering with old values.
TEST_F(HeadlessWindows, CloseRequestedThenDestroyedAndLaterCallsFail) {
  const WindowConfigEntry plain;
  auto* window = create(plain);
  ASSERT_TRUE(window->close().ok());
  EXPECT_EQ(kinds(), (std::vector{WindowEventKind::CloseRequested, WindowEventKind::Destroyed}));
  EXPECT_TRUE(window->is_destroyed());
  EXPECT_FALSE(window->close().ok());
  EXPECT_FALSE(window->inner_size().ok());
  EXPECT_EQ(backend_.find_window("main"), nullptr);
}

TEST_F(HeadlessWindows, CreationFailsWhileFailureIsInjected) {
  const WindowConfigEntry plain;
  backend_.fail_window_creation("no GPU");
  // Calls the backend directly, since create() would count the wanted failure as a test failure.
  auto window = backend_.create_window(spec_for(plain));
  ASSERT_FALSE(window.ok());
  EXPECT_EQ(window.message(), "no GPU");
  // An empty optional lifts the failure, and creation works again.
  backend_.fail_window_creation(std::nullopt);
  EXPECT_NE(create(plain), nullptr);
}

TEST_F(HeadlessWindows, WebViewRecordsLoadsAndAsksTheHandlers) {
  const WindowConfigEntry plain;
  WebViewSpec view_spec = spec_for(plain);
  std::vector<std::string> asked;
  // Set before the window is made, because creating it already loads the start page and asks about
  // it: that is the first entry in asked.
  view_spec.navigation = [&](const std::string& url) {
    asked.push_back(url);
    return url.starts_with("vorna:") ? NavigationDecision::Allow : NavigationDecision::Refuse;
  };
  view_spec.new_window = [](const std::string&, WindowFeatures features) {
    // Denies only when a size was requested, so the two answers at the end show that the window
    // features reach the handler.
    return features.size ? NewWindowResponse::Deny : NewWindowResponse::Allow;
  };
  auto created = backend_.create_window(std::move(view_spec));
  ASSERT_TRUE(created.ok());
  auto* window = static_cast<HeadlessWindow*>(created->get());
  EXPECT_EQ(window->navigate("https://elsewhere.example/"), NavigationDecision::Refuse);
  EXPECT_EQ(window->navigate("vorna://localhost/offline.js"), NavigationDecision::Allow);
  EXPECT_EQ(asked, (std::vector<std::string>{"vorna://localhost/", "https://elsewhere.example/",
                                             "vorna://localhost/offline.js"}));
  EXPECT_EQ(window->loaded_urls(),
            (std::vector<std::string>{"vorna://localhost/", "vorna://localhost/offline.js"}));
  // The current address is that of the last load allowed; the refused one appears in asked but not
  // among the loaded pages.
  EXPECT_EQ(*window->url(), "vorna://localhost/offline.js");
  EXPECT_EQ(window->request_new_window("x:", {PhysicalSize{1, 1}, {}}), NewWindowResponse::Deny);
  EXPECT_EQ(window->request_new_window("x:"), NewWindowResponse::Allow);
}

}  // namespace
}  // namespace vorna::shell::headless
