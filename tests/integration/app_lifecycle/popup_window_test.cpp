// Windows that pages open: the shell makes them with the opener's handlers under labels of
// their own, keeps them from the plug-ins and closes them with the window they came from.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "headless_app.h"

namespace vorna::shell {
namespace {

using headless::HeadlessWindow;
using testing::context_with;
using testing::entry;
using testing::HeadlessApp;

// The handlers below decide by these two prefixes alone: whatever starts with OUTSIDE is refused
// or denied, every other address is allowed, the internal start page included.
constexpr const char* INSIDE = "https://app.example/";
constexpr const char* OUTSIDE = "https://outside.example/";

// The hooks and handlers append to these lists through a reference, so a Record must be declared
// before the app and outlive it.
struct Record {
  std::vector<std::string> created;     // plug-in hook
  std::vector<std::string> navigated;   // navigation handler
  std::vector<std::string> asked_from;  // window labels of page->host requests
  std::vector<std::string> closed;
};

Plugin watching_plugin(Record& record) {
  Plugin plugin;
  plugin.name = "watch";
  plugin.on_window_created = [&record](App&, Window& window) {
    record.created.push_back(window.label());
  };
  return plugin;
}

AppContext refusing_context(Record& record) {
  AppContext context = context_with({});
  // A returned text is a refusal and none is ever left out, so each request fails. What counts is
  // the label noted on the way, which shows the window the shell takes the request to come from.
  context.request_gate = [&record](std::string_view, const RequestOrigin& origin) {
    record.asked_from.push_back(origin.window_label);
    return std::optional<std::string>("refused");
  };
  return context;
}

// Both handlers belong to the window "main" only; the tests rely on pop-ups taking them over.
// Returns null when the window cannot be built.
Window* build_main(App& app, Record& record) {
  auto builder = app.window_builder(entry("main"));
  builder->on_navigation([&record](const std::string& url) {
    record.navigated.push_back(url);
    return url.starts_with(OUTSIDE) ? NavigationDecision::Refuse : NavigationDecision::Allow;
  });
  // This handler records nothing, so a denied pop-up leaves no trace in record.navigated, which
  // lists page loads alone.
  builder->on_new_window([](const std::string& url, WindowFeatures) {
    return url.starts_with(OUTSIDE) ? NewWindowResponse::Deny : NewWindowResponse::Allow;
  });
  auto window = builder->build();
  return window ? *window : nullptr;
}

void watch_close(Window* window, Record& record) {
  window->listen([&record](Window& source, const WindowEvent& event) {
    if (event.kind == WindowEventKind::Destroyed) record.closed.push_back(source.label());
  });
}

// The steps inside the posted task build a chain, main to popup-1 to popup-2, and then close only
// "main". The handlers, labels and closing of the whole chain are checked against the one Record
// after the run.
TEST(PopupWindows, CarryTheOpenersHandlersUnderTheirOwnLabelsAndCloseWithTheirWindow) {
  HeadlessApp harness;
  Record record;
  bool checked = false;
  harness.builder.plugin(watching_plugin(record));
  harness.builder.setup([&](App& app) {
    // The cast holds because the harness gives the builder a HeadlessBackend, whose windows are
    // HeadlessWindow objects.
    auto* main = static_cast<HeadlessWindow*>(build_main(app, record));
    if (main == nullptr) return Result<void>(make_error("no main window"));
    app.post([&app, &record, &checked, main] {
      // Denied before a label is taken: the next pop-up is still "popup-1".
      EXPECT_EQ(main->open_popup(OUTSIDE), nullptr);
      auto* first = static_cast<HeadlessWindow*>(main->open_popup(std::string(INSIDE) + "one"));
      ASSERT_NE(first, nullptr);
      EXPECT_EQ(first->label(), "popup-1");
      EXPECT_EQ(app.get_window("popup-1"), first);
      EXPECT_EQ(first->loaded_urls(), std::vector<std::string>{std::string(INSIDE) + "one"});
      // Refused by the handler given to "main". The address is recorded all the same, because the
      // handler notes it before deciding.
      EXPECT_EQ(first->navigate(OUTSIDE), NavigationDecision::Refuse);
      EXPECT_FALSE(first->invoke("plugin:window|set_title").ok());
      EXPECT_FALSE(main->invoke("plugin:window|set_title").ok());
      // A pop-up's own pop-up has the same handlers and closes with "main" too.
      auto* second = static_cast<HeadlessWindow*>(first->open_popup(std::string(INSIDE) + "two"));
      ASSERT_NE(second, nullptr);
      EXPECT_EQ(second->label(), "popup-2");
      EXPECT_EQ(second->open_popup(OUTSIDE), nullptr);
      // The listeners are added last, just before the close. The casts give the list one element
      // type, which the loop needs.
      for (Window* window : {static_cast<Window*>(main), static_cast<Window*>(first),
                             static_cast<Window*>(second)}) {
        watch_close(window, record);
      }
      // A failed ASSERT in here leaves only the lambda, not the test, and a task that never ran
      // would fail nothing. The flag, checked after the run, catches the second case and marks the
      // first.
      checked = true;
      (void)main->close();
    });
    return success();
  });
  auto app = harness.builder.build(refusing_context(record));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(checked);
  EXPECT_EQ(*status, 0);  // the last window went: the pop-ups closed with "main"
  EXPECT_EQ(record.created, std::vector<std::string>{"main"});
  EXPECT_EQ(record.asked_from, (std::vector<std::string>{"popup-1", "main"}));
  // Four loads were asked about: the start page of "main", the first pop-up, its refused
  // navigation and the second pop-up. The two denied pop-ups are missing because they never got as
  // far as a load.
  EXPECT_EQ(record.navigated,
            (std::vector<std::string>{"vorna://localhost/", std::string(INSIDE) + "one", OUTSIDE,
                                      std::string(INSIDE) + "two"}));
  // Sorted because the test does not fix the order in which the windows go, only that all three
  // do.
  std::sort(record.closed.begin(), record.closed.end());
  EXPECT_EQ(record.closed, (std::vector<std::string>{"main", "popup-1", "popup-2"}));
}

TEST(PopupWindows, ClosingAPopUpKeepsItsOpenerAndLabelsAreNotReused) {
  HeadlessApp harness;
  Record record;
  std::vector<std::string> labels;
  harness.builder.setup([&](App& app) {
    auto* main = static_cast<HeadlessWindow*>(build_main(app, record));
    if (main == nullptr) return Result<void>(make_error("no main window"));
    app.post([&app, &labels, main] {
      // Each pop-up is closed before the next one opens, so a label made from the number of open
      // windows would be "popup-1" three times. The numbers go on counting instead.
      for (int i = 0; i < 3; ++i) {
        Window* popup = main->open_popup(INSIDE);
        labels.push_back(popup->label());
        (void)popup->close();
      }
      // Counted in a later task, after the closes above have been dealt with. Just "main" is left,
      // and exit(5) ends the loop it kept alive.
      app.post([&app] {
        EXPECT_EQ(app.windows().size(), 1u);
        app.exit(5);
      });
    });
    return success();
  });
  auto app = harness.builder.build(refusing_context(record));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 5);
  EXPECT_EQ(labels, (std::vector<std::string>{"popup-1", "popup-2", "popup-3"}));
}

TEST(PopupWindows, NoPopUpOnceTheOpenerIsClosingOrWhenTheWindowCannotBeMade) {
  HeadlessApp harness;
  Record record;
  harness.builder.setup([&](App& app) {
    auto* main = static_cast<HeadlessWindow*>(build_main(app, record));
    auto* other = static_cast<HeadlessWindow*>(app.window_builder(entry("other"))->build().value());
    app.post([&app, &harness, main, other] {
      harness.backend->fail_window_creation("no more windows");
      EXPECT_EQ(main->open_popup(INSIDE), nullptr);
      // The injected failure is lifted here, so the next null can only come from the opener being
      // closed.
      harness.backend->fail_window_creation(std::nullopt);
      (void)other->close();
      EXPECT_EQ(other->open_popup(INSIDE), nullptr);
      // "main" is the one left: neither attempt added a window.
      EXPECT_EQ(app.windows().size(), 1u);
      app.exit(6);
    });
    return success();
  });
  auto app = harness.builder.build(refusing_context(record));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(*status, 6);
}

TEST(PopupWindows, APopUpWhoseOpenerClosedDuringItsCreationIsClosedToo) {
  HeadlessApp harness;
  Record record;
  bool checked = false;
  harness.builder.setup([&](App& app) {
    auto* main = static_cast<HeadlessWindow*>(build_main(app, record));
    app.post([&harness, &checked, main] {
      // The callback runs while the pop-up is being made, so "main" passes the check at the start
      // and is gone by the end. The shell has to look again after the creation; otherwise the
      // pop-up would stay open with no opener and keep the loop going.
      harness.backend->during_next_popup_creation([main] { (void)main->close(); });
      EXPECT_EQ(main->open_popup(INSIDE), nullptr);
      checked = true;
    });
    return success();
  });
  auto app = harness.builder.build(refusing_context(record));
  ASSERT_TRUE(app.ok());
  auto status = (*app)->run();
  ASSERT_TRUE(status.ok()) << status.message();
  EXPECT_TRUE(checked);
  // Nothing is left open: the run ends as the last window goes.
  EXPECT_EQ(*status, 0);
  // This asks the platform and not the app, so a window the shell had merely forgotten would show
  // up here.
  EXPECT_EQ(harness.backend->windows().size(), 0u);
}

}  // namespace
}  // namespace vorna::shell
