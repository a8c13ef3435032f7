// Host settings of the GTK web view on a private X display: the data folder, the settings the
// view runs with, and the zoom inputs that never reach the engine.
#include "shell/gtk_settings/webview_settings.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vorna::shell::gtk {
namespace {

namespace fs = std::filesystem;

// Starts Xvfb on a free display (it picks the number itself) and initialises GTK on it.
class PrivateDisplay : public ::testing::Environment {
 public:
  // The child inherits the pipe's write end and Xvfb reports its display number there, followed by
  // a newline, once it takes connections. Reading that line therefore doubles as the wait for the
  // server, with no sleep or retry. If Xvfb cannot be executed, the child exits with 127 and the
  // pipe closes without a byte.
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      // Built after the fork, so the number refers to the child's copy of the descriptor, which
      // stays open across exec.
      const std::string fd = std::to_string(fds[1]);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten",
               "tcp", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now; otherwise a child that died early would
    // leave the read below waiting forever instead of seeing end of file.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    ASSERT_FALSE(number.empty()) << "Xvfb did not start";
    ::setenv("DISPLAY", (":" + number).c_str(), 1);
    ::setenv("GTK_A11Y", "none", 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // GTK opens the display named by DISPLAY, so this has to come after the variables are set.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }
  // The check covers both a SetUp that never forked and a failed fork: pid_ is then -1, and
  // kill(-1) would signal every process the user may signal. Waiting afterwards reaps the server.
  void TearDown() override {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Registered during static initialisation, so it is in place before the tests run. GoogleTest
// takes ownership of the object and calls SetUp once, ahead of the first test.
const auto* const display = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

// A uniquely named folder that exists as long as the object and is removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal. The result points into the array, and path_ keeps its own copy.
    char pattern[] = "/tmp/vorna-webview-settings-XXXXXX";
    path_ = ::mkdtemp(pattern);
  }
  ~ScratchFolder() {
    // With an error code, a failed removal is not thrown out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets a variable for one scope, or unsets it when the value is null, and puts the former state
// back at the end. Objects for the same name must end in reverse order of creation, which nested
// scopes guarantee.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    // Copied before the change, because setenv and unsetenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
  const char* name_;
  // Empty means the variable was not set at all, which is different from set to an empty string.
  std::optional<std::string> old_;
};

TEST(WebDataDirectoryTest, FollowsTheConfigurationThenXdgDataHomeThenHome) {
  // A null data_home unsets XDG_DATA_HOME and a null configured leaves the entry's default. A
  // configured folder is used exactly as given, while the other two sources get the application id
  // appended. Relative and empty values of XDG_DATA_HOME count as unset, so these rows end up
  // below HOME.
  const struct {
    const char* data_home;
    const char* configured;
    const char* expected;
  } cases[] = {
      {"/x/data", "/srv/vorna-data", "/srv/vorna-data"},
      {"/x/data", nullptr, "/x/data/id.test.vorna"},
      {"relative/data", nullptr, "/home/u/.local/share/id.test.vorna"},
      {"", nullptr, "/home/u/.local/share/id.test.vorna"},
      {nullptr, nullptr, "/home/u/.local/share/id.test.vorna"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_home ? c.data_home : "(unset)");
    // Both variables are restored at the end of each turn, so no row sees the values of the one
    // before.
    EnvironmentVariable data_home("XDG_DATA_HOME", c.data_home);
    EnvironmentVariable home("HOME", "/home/u");
    WindowConfigEntry config;
    if (c.configured) config.data_directory = c.configured;
    auto folder = web_data_directory("id.test.vorna", config);
    ASSERT_TRUE(folder) << folder.message();
    EXPECT_EQ(*folder, c.expected);
  }
}

TEST(WebContextTest, CreatesThePersistentDataFolderWithItsParents) {
  ScratchFolder scratch;
  // Three missing levels, so creating just the last folder would not be enough.
  const fs::path data_home = scratch.path() / "not" / "yet" / "there";
  EnvironmentVariable variable("XDG_DATA_HOME", data_home.c_str());

  auto context = create_web_context("id.test.vorna", WindowConfigEntry());
  ASSERT_TRUE(context) << context.message();
  const fs::path folder = data_home / "id.test.vorna";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(webkit_web_context_is_ephemeral(*context));

  WebKitWebsiteDataManager* manager = webkit_web_context_get_website_data_manager(*context);
  // g_object_get hands out newly allocated strings, which is why both are freed below.
  gchar* base_data = nullptr;
  gchar* base_cache = nullptr;
  g_object_get(manager, "base-data-directory", &base_data, "base-cache-directory", &base_cache,
               nullptr);
  EXPECT_EQ(fs::path(base_data), folder);
  // Only the parent is checked: the cache must sit directly inside the data folder, whatever its
  // own name.
  EXPECT_EQ(fs::path(base_cache).parent_path(), folder);
  g_free(base_data);
  g_free(base_cache);
  // The caller owns the context it gets, so each successful creation is paired with an unref.
  g_object_unref(*context);

  // A second start reuses the folder.
  auto again = create_web_context("id.test.vorna", WindowConfigEntry());
  ASSERT_TRUE(again) << again.message();
  g_object_unref(*again);
}

TEST(WebContextTest, FolderThatCannotBeCreatedIsAnErrorNamingIt) {
  ScratchFolder scratch;
  // A regular file in the middle of the path makes the creation fail with ENOTDIR, even for root,
  // whom permission bits would not stop.
  std::ofstream(scratch.path() / "a-file") << "x";
  const fs::path data_home = scratch.path() / "a-file" / "below";
  EnvironmentVariable variable("XDG_DATA_HOME", data_home.c_str());

  auto context = create_web_context("id.test.vorna", WindowConfigEntry());
  ASSERT_FALSE(context);
  EXPECT_EQ(context.message(), "cannot create the web data folder " +
                                   (data_home / "id.test.vorna").string() + ": Not a directory");
}

TEST(WebsitePoliciesTest, MediaMayAutoplayWithoutAGesture) {
  WebKitWebsitePolicies* policies = create_website_policies();
  EXPECT_EQ(webkit_website_policies_get_autoplay_policy(policies), WEBKIT_AUTOPLAY_ALLOW);
  g_object_unref(policies);
}

// A realised web view in a shown window, built the way the shell builds it.
struct ShownView {
  // The variable lasts only until the constructor returns, so the context must be created in here
  // to land in the scratch folder. The view receives context and policies at construction and
  // holds its own reference to the policies, so the local one is dropped at once.
  explicit ShownView(const WindowConfigEntry& config) {
    EnvironmentVariable variable("XDG_DATA_HOME", scratch.path().c_str());
    auto created = create_web_context("id.test.vorna", config);
    EXPECT_TRUE(created);
    context = *created;
    WebKitWebsitePolicies* policies = create_website_policies();
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "website-policies", policies, nullptr));
    g_object_unref(policies);
    // Comes before any handler of reaches_view is connected, so the handlers installed here run
    // first and can stop an event.
    applied = apply_webview_settings(view, config);
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 300);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    // Showing the window and draining the queue realises the view; reaches_view needs its
    // GdkWindow.
    gtk_widget_show_all(window);
    while (gtk_events_pending()) gtk_main_iteration();
  }
  // Destroying the window also destroys the view inside it, so the context it uses is released
  // second. The scratch folder goes last, as a member, after this body has run.
  ~ShownView() {
    gtk_widget_destroy(window);
    g_object_unref(context);
  }

  // Delivers an event as the window system would and says whether the view's own handlers
  // (connected after the settings were applied, as the engine's run after the "event" signal)
  // got to see it.
  bool reaches_view(GdkEvent* event) {
    bool reached = false;
    // Handlers run in order of connection and the first to return TRUE ends the emission, so this
    // one stays silent when an earlier handler has consumed the event. It returns FALSE itself in
    // order not to change the outcome.
    const gulong id = g_signal_connect_swapped(view, "event", G_CALLBACK(+[](bool* seen) {
                                                 *seen = true;
                                                 return FALSE;
                                               }),
                                               &reached);
    // gdk_event_free drops a reference to the window, so the event must be given one of its own.
    event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(GTK_WIDGET(view))));
    gdk_event_set_device(
        event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
    // Dispatch is synchronous: the answer is final when this returns, and the handler can be
    // disconnected before the local it points to goes away.
    gtk_main_do_event(event);
    gdk_event_free(event);
    g_signal_handler_disconnect(view, id);
    return reached;
  }

  // The scale is relative to the start of the gesture: 1.0 is unchanged, 2.0 is twice as far
  // apart.
  bool pinch_reaches_view(GdkTouchpadGesturePhase phase, double scale) {
    GdkEvent* event = gdk_event_new(GDK_TOUCHPAD_PINCH);
    event->touchpad_pinch.phase = phase;
    event->touchpad_pinch.n_fingers = 2;
    event->touchpad_pinch.x = event->touchpad_pinch.y = 50;
    event->touchpad_pinch.scale = scale;
    return reaches_view(event);
  }

  bool touch_reaches_view(GdkEventType type, std::uintptr_t finger) {
    GdkEvent* event = gdk_event_new(type);
    // The number only serves as the identity of a touch sequence and points to nothing. It must
    // not be 0, which would mean no sequence.
    event->touch.sequence = reinterpret_cast<GdkEventSequence*>(finger);
    // Each finger gets its own spot: finger 1 is at 51,51 and finger 2 at 52,52.
    event->touch.x = event->touch.y = 50.0 + static_cast<double>(finger);
    return reaches_view(event);
  }

  bool scroll_reaches_view(GdkModifierType state) {
    GdkEvent* event = gdk_event_new(GDK_SCROLL);
    event->scroll.direction = GDK_SCROLL_UP;
    event->scroll.state = state;
    event->scroll.x = event->scroll.y = 50;
    return reaches_view(event);
  }

  ScratchFolder scratch;
  WebKitWebContext* context = nullptr;
  WebKitWebView* view = nullptr;
  GtkWidget* window = nullptr;
  Result<void> applied;
};

TEST(WebViewSettingsTest, ViewRunsWithTheHostSettings) {
  // Both values are tried, so a fixed script setting that ignores the configuration would fail one
  // of the turns.
  for (bool scripts_off : {false, true}) {
    WindowConfigEntry config;
    config.javascript_disabled = scripts_off;
    ShownView shown(config);
    ASSERT_TRUE(shown.applied);
    WebKitSettings* settings = webkit_web_view_get_settings(shown.view);
    EXPECT_EQ(webkit_settings_get_enable_javascript(settings), !scripts_off);
    EXPECT_FALSE(webkit_settings_get_enable_developer_extras(settings));
    EXPECT_FALSE(webkit_settings_get_enable_back_forward_navigation_gestures(settings));
    EXPECT_FALSE(webkit_settings_get_media_playback_requires_user_gesture(settings));
    EXPECT_TRUE(webkit_settings_get_javascript_can_open_windows_automatically(settings));
    EXPECT_FALSE(webkit_web_view_is_ephemeral(shown.view));
  }
}

TEST(WebViewSettingsTest, PinchNeverReachesTheEngineUnlessZoomIsOn) {
  ShownView shown(WindowConfigEntry{});
  ASSERT_TRUE(shown.applied);
  // The begin is withheld although its scale is still 1.0, so the engine is not left with a
  // gesture that never continues.
  EXPECT_FALSE(shown.pinch_reaches_view(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1.0));
  EXPECT_FALSE(shown.pinch_reaches_view(GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, 2.0));
  EXPECT_FALSE(shown.pinch_reaches_view(GDK_TOUCHPAD_GESTURE_PHASE_END, 2.0));

  // One finger is the page's (taps, scrolling); a second one while it is down is a pinch.
  EXPECT_TRUE(shown.touch_reaches_view(GDK_TOUCH_BEGIN, 1));
  // From here until finger 2 lifts, the events of both fingers are withheld, including the updates
  // of finger 1, whose begin was let through. After that, finger 1 belongs to the page again.
  EXPECT_FALSE(shown.touch_reaches_view(GDK_TOUCH_BEGIN, 2));
  EXPECT_FALSE(shown.touch_reaches_view(GDK_TOUCH_UPDATE, 2));
  EXPECT_FALSE(shown.touch_reaches_view(GDK_TOUCH_UPDATE, 1));
  EXPECT_FALSE(shown.touch_reaches_view(GDK_TOUCH_END, 2));
  EXPECT_TRUE(shown.touch_reaches_view(GDK_TOUCH_UPDATE, 1));
  EXPECT_TRUE(shown.touch_reaches_view(GDK_TOUCH_END, 1));
  // A fresh finger after all have lifted shows that none is still counted as down; otherwise it
  // would be taken for the second of a pinch.
  EXPECT_TRUE(shown.touch_reaches_view(GDK_TOUCH_BEGIN, 3));
  EXPECT_TRUE(shown.touch_reaches_view(GDK_TOUCH_END, 3));

  // The engine has no wheel zoom: Ctrl+wheel stays the page's.
  EXPECT_TRUE(shown.scroll_reaches_view(GDK_CONTROL_MASK));

  // The same inputs on a view with zoom enabled: now the pinch and the second finger get through.
  WindowConfigEntry zooming;
  zooming.zoom_hotkeys_enabled = true;
  ShownView free(zooming);
  EXPECT_TRUE(free.pinch_reaches_view(GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1.0));
  EXPECT_TRUE(free.touch_reaches_view(GDK_TOUCH_BEGIN, 1));
  EXPECT_TRUE(free.touch_reaches_view(GDK_TOUCH_BEGIN, 2));
}

// A loopback listener standing in for a proxy: it reads the head of the first request.
class RecordingProxy {
 public:
  // The address is zeroed, so the port is 0 and the kernel picks a free one; getsockname then
  // reads it back in network byte order.
  RecordingProxy() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "no loopback listener";
    }
    port_ = ntohs(address.sin_port);
  }
  ~RecordingProxy() { ::close(listener_); }
  int port() const { return port_; }

  // The first request line any connection brings, while the GTK loop runs on (the engine
  // may open a connection ahead and send on it only later); empty if none came in time.
  std::string first_request_line(int timeout_ms) {
    // Each connection with the bytes it has sent so far, since a request line may arrive in
    // pieces.
    std::vector<std::pair<int, std::string>> clients;
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (line.empty() && std::chrono::steady_clock::now() < deadline) {
      // Runs at most 50 pending GTK events without blocking, so a busy main loop cannot keep the
      // sockets and the deadline from being looked at.
      for (int turn = 0; turn < 50 && g_main_context_iteration(nullptr, FALSE); ++turn) {
      }
      // Rebuilt each round: slot 0 is the listener and slot i belongs to clients[i - 1].
      std::vector<pollfd> ready{{listener_, POLLIN, 0}};
      for (const auto& client : clients) ready.push_back({client.first, POLLIN, 0});
      if (::poll(ready.data(), ready.size(), 10) <= 0) continue;
      // A client accepted here has no slot in this round's list. The loop below is bounded by that
      // list, so the newcomer is first read in the next round.
      if (ready[0].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) clients.emplace_back(client, std::string());
      }
      for (std::size_t i = 1; i < ready.size() && line.empty(); ++i) {
        if (!(ready[i].revents & (POLLIN | POLLHUP))) continue;
        auto& [client, text] = clients[i - 1];
        char chunk[512];
        const ssize_t got = ::read(client, chunk, sizeof chunk);
        if (got > 0) text.append(chunk, static_cast<std::size_t>(got));
        if (const auto end = text.find("\r\n"); end != std::string::npos)
          line = text.substr(0, end);
      }
    }
    // The connections are closed without an answer; the test needs only the request line.
    for (const auto& client : clients) ::close(client.first);
    return line;
  }

 private:
  int listener_ = -1;
  int port_ = 0;
};

TEST(WebContextTest, AProxyInTheConfigurationCarriesThePagesRequests) {
  // Declared before the view, so the listener is still open while the view is torn down.
  RecordingProxy proxy;
  WindowConfigEntry config;
  config.proxy_url = "http://127.0.0.1:" + std::to_string(proxy.port()) + "/";
  ShownView shown(config);
  ASSERT_TRUE(shown.applied);
  // A name nobody resolves: only the proxy can take the request.
  webkit_web_view_load_uri(shown.view, "http://proxied.invalid/page?x=1");
  // A client sends the full URL in the request line only to a proxy; a direct request would carry
  // just the path.
  EXPECT_EQ(proxy.first_request_line(30000), "GET http://proxied.invalid/page?x=1 HTTP/1.1");
}

}  // namespace
}  // namespace vorna::shell::gtk
