// The setup step on the headless platform with the program's configuration and the real
// navigation policy; only the probe's answer and the system handler are stand-ins.
#include "app/setup/setup_step.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/config/config_bundle.h"
#include "app/config/service_host.h"
#include "app/setup/startup.h"
#include "shell/headless/headless.h"

namespace vorna::setup {
namespace {

using shell::NavigationDecision;
using shell::NewWindowResponse;
using shell::StartUrl;
using shell::WindowConfigEntry;
using shell::headless::HeadlessBackend;
using shell::headless::HeadlessWindow;

const std::string HOSTED = "https://" + std::string(config::SERVICE_HOST) + "/select";
// Being different from 0, this status lets a test tell a loop that ended for lack of work from one
// ended by closing the main window.
constexpr int IDLE_STATUS = 77;

WindowConfigEntry shipped_main() {
  return config::main_window_entry(config::SERVICE_HOST);
}

// Starting from the shipped entry keeps its other fields, so entries made here differ just in
// label and title.
WindowConfigEntry labelled(std::string label, std::string title) {
  WindowConfigEntry entry = shipped_main();
  entry.label = std::move(label);
  entry.title = std::move(title);
  return entry;
}

class SetupStep : public ::testing::Test {
 protected:
  // The program's context with another window list.
  void build(std::vector<WindowConfigEntry> windows) {
    auto owned = std::make_unique<HeadlessBackend>();
    owned->set_idle_exit(IDLE_STATUS);
    // The pointer is taken before the backend is moved into the builder. From then on the
    // application owns it, so backend_ is good only while app_ lives.
    backend_ = owned.get();
    auto bundle = config::build_config_bundle();
    // ASSERT macros return from the function they stand in, so they need one that returns void;
    // this is why the application is stored in a field and not returned.
    ASSERT_TRUE(bundle.ok());
    auto context = make_app_context(
        std::make_shared<const config::ConfigBundle>(std::move(*bundle)), owned->internal_origin());
    // Only the window list is replaced; the navigation policy and the rest stay as the program
    // makes them.
    context.windows = std::move(windows);
    shell::AppBuilder builder(std::move(owned));
    // The hook is registered but does not run during build. It runs when the loop starts, which is
    // what the last test relies on.
    builder.setup(make_setup_hook(parts()));
    auto app = builder.build(std::move(context));
    ASSERT_TRUE(app.ok());
    // On a second build this assignment destroys the earlier application and its backend. By then
    // backend_ already points to the new one.
    app_ = std::move(*app);
  }

  SetupParts parts() {
    SetupParts parts;
    // The probe reads reachable_ when it is called, so a test may set the answer after build as
    // long as it does so before the step. The proxy is copied out for later comparison.
    parts.probe = [this](const std::optional<std::string>& configured_proxy) {
      configured_proxy_ = configured_proxy;
      ++probe_calls_;
      return reachable_;
    };
    // The check's answer comes at once, before the window is made (as it may on Windows,
    // where making the window runs the loop).
    parts.run_beside = [](shell::App&, std::function<std::function<void()>()> work) {
      // The work returns what is to be done on the main thread afterwards, and that may be an
      // empty function, which must not be called.
      if (auto then = work()) then();
    };
    parts.launcher = [this](std::string_view url) -> Result<void> {
      // The address is recorded before the error is considered, so a launch that fails is still
      // listed.
      launched_.emplace_back(url);
      if (launch_error_) return make_error(*launch_error_);
      return success();
    };
    parts.fatal = [this](std::string_view message) { fatal_.emplace_back(message); };
    parts.err = &err_;
    return parts;
  }

  // Each call makes a fresh set of parts over the same fields, so counts and lists carry on from
  // one run to the next unless a test clears them.
  Result<void> run_step() { return run_setup_step(*app_, parts()); }

  // Null stands for no window as well as for more than one, so a check against null also proves
  // that there is exactly one.
  HeadlessWindow* only_window() {
    return backend_->windows().size() == 1 ? backend_->windows().front() : nullptr;
  }

  HeadlessBackend* backend_ = nullptr;
  std::unique_ptr<shell::App> app_;
  bool reachable_ = false;
  int probe_calls_ = 0;
  std::optional<std::string> configured_proxy_;
  std::vector<std::string> launched_;
  std::optional<std::string> launch_error_;
  std::vector<std::string> fatal_;
  std::ostringstream err_;
};

// The aux entry is passed over, the first main entry is used and the second has no effect: three
// entries, one window.
TEST_F(SetupStep, TakesTheFirstMainEntryEvenAfterOthersAndIgnoresADuplicate) {
  build({labelled("aux", "Aux"), labelled("main", "First main"), labelled("main", "Second main")});
  ASSERT_TRUE(run_step().ok());
  EXPECT_EQ(backend_->created_window_count(), 1u);
  ASSERT_NE(only_window(), nullptr);
  EXPECT_EQ(only_window()->label(), "main");
  EXPECT_EQ(*only_window()->title(), "First main");
  EXPECT_EQ(app_->get_window("main"), only_window());
}

TEST_F(SetupStep, LabelsThatAreNotExactlyMainStopFatallyBeforeTheProbe) {
  // The explicit length keeps the zero byte as a fifth character. Built from the plain literal,
  // the string would end before it and be the valid label main.
  const std::string labels[] = {"Main", "main ", " main", "MAIN", "mai", std::string("main\0", 5),
                                ""};
  for (const auto& label : labels) {
    SCOPED_TRACE("label \"" + label + "\"");
    // The fixture is shared by all rounds, so what the previous label left behind is cleared
    // first. The window count needs no reset because build makes a new backend.
    fatal_.clear();
    probe_calls_ = 0;
    build({labelled(label, "x")});
    auto done = run_step();
    EXPECT_FALSE(done.ok());
    // Comparing the whole list also proves that the message was given once.
    EXPECT_EQ(fatal_, std::vector<std::string>{"konfigurasi jendela 'main' tidak ditemukan"});
    EXPECT_EQ(probe_calls_, 0);
    EXPECT_EQ(backend_->created_window_count(), 0u);
  }
}

TEST_F(SetupStep, UnreachableServiceOpensTheBuiltinPageAndTheConfigurationKeepsTheHostedUrl) {
  build({shipped_main()});
  reachable_ = false;
  ASSERT_TRUE(run_step().ok());
  EXPECT_EQ(probe_calls_, 1);
  ASSERT_NE(only_window(), nullptr);
  // The start URL passed the navigation handler and was loaded.
  EXPECT_EQ(only_window()->loaded_urls(), std::vector<std::string>{"vorna://localhost/"});
  EXPECT_TRUE(only_window()->refused_urls().empty());
  EXPECT_TRUE(launched_.empty());
  ASSERT_EQ(app_->window_configs().size(), 1u);
  // The fallback applies to the window being made and is not written back: the stored entry still
  // names the hosted page.
  EXPECT_EQ(app_->window_configs()[0].start_url, StartUrl::external(HOSTED));
}

TEST_F(SetupStep, ReachableServiceOpensTheHostedStartPageUnchanged) {
  build({shipped_main()});
  reachable_ = true;
  ASSERT_TRUE(run_step().ok());
  ASSERT_NE(only_window(), nullptr);
  EXPECT_EQ(only_window()->loaded_urls(), std::vector<std::string>{HOSTED});
  EXPECT_TRUE(launched_.empty());
}

TEST_F(SetupStep, TheWindowCarriesTheEntrysOwnAppearance) {
  build({shipped_main()});
  ASSERT_TRUE(run_step().ok());
  HeadlessWindow* window = only_window();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(*window->title(), "VORNA");
  // The size also settles the position checked below: (1920 - 1440) / 2 is 240 and (1080 - 900) /
  // 2 is 90.
  EXPECT_EQ(*window->inner_size(), (shell::PhysicalSize{1440, 900}));
  EXPECT_EQ(window->min_inner_size(), (shell::PhysicalSize{1100, 700}));
  // Centred on the 1920x1080 monitor.
  EXPECT_EQ(*window->outer_position(), (shell::PhysicalPosition{240, 90}));
}

TEST_F(SetupStep, NavigationPolicyIsAttachedExternalTargetsGoToTheSystem) {
  build({shipped_main()});
  ASSERT_TRUE(run_step().ok());
  HeadlessWindow* window = only_window();
  ASSERT_NE(window, nullptr);
  const std::string host(config::SERVICE_HOST);

  EXPECT_EQ(window->navigate("https://sub." + host + "/x"), NavigationDecision::Allow);
  // This host ends with the service host but has no dot before it, so it is a different domain.
  // Comparing endings alone would let it through; the subdomain above shows the form that is
  // accepted.
  EXPECT_EQ(window->navigate("https://evil" + host + "/"), NavigationDecision::Refuse);
  EXPECT_EQ(window->navigate("mailto:a@example.com"), NavigationDecision::Refuse);
  EXPECT_EQ(window->request_new_window("https://" + host + "/report"), NewWindowResponse::Allow);
  EXPECT_EQ(window->request_new_window("https://example.com/a#b", {shell::PhysicalSize{1, 1}, {}}),
            NewWindowResponse::Deny);
  // The list is exact: the two allowed addresses were not handed over, the three refused ones
  // were, in order, and the fragment survived.
  EXPECT_EQ(launched_,
            (std::vector<std::string>{"https://evil" + host + "/", "mailto:a@example.com",
                                      "https://example.com/a#b"}));
  // Refused navigations leave the page where the last allowed one put it.
  EXPECT_EQ(*window->url(), "https://sub." + host + "/x");
  EXPECT_TRUE(err_.str().empty());
}

TEST_F(SetupStep, AFailedLaunchIsReportedAndTheNavigationStillRefused) {
  build({shipped_main()});
  ASSERT_TRUE(run_step().ok());
  // The launcher reads this field at each call, so setting it after the step still affects the
  // handlers already attached to the window.
  launch_error_ = "Operation not supported";
  EXPECT_EQ(only_window()->navigate("tg://resolve?domain=x"), NavigationDecision::Refuse);
  EXPECT_EQ(err_.str(), "Gagal membuka tautan di browser: Operation not supported\n");
}

// Standard error as the program writes it, noting which thread wrote each piece.
class RecordedStream {
 public:
  // The stream is given the address of the buffer, so the buffer has to exist first. Members are
  // constructed in the order they are declared, which is why buffer_ stands before stream_.
  RecordedStream() : stream_(&buffer_) {}
  std::ostream& stream() { return stream_; }
  std::string text() {
    // The text is copied out under the lock that the writing functions take, so it can be read
    // while another thread writes.
    std::lock_guard lock(buffer_.mutex);
    return buffer_.str();
  }
  std::vector<std::thread::id> writers() {
    std::lock_guard lock(buffer_.mutex);
    return buffer_.writers;
  }

 private:
  struct Buffer : std::stringbuf {
    std::recursive_mutex mutex;  // xsputn may call overflow
    std::vector<std::thread::id> writers;
    // Runs of characters arrive here, and overflow is called for a character that finds no room
    // left. Both note the writing thread before passing the text on.
    std::streamsize xsputn(const char* text, std::streamsize size) override {
      std::lock_guard lock(mutex);
      writers.push_back(std::this_thread::get_id());
      return std::stringbuf::xsputn(text, size);
    }
    int_type overflow(int_type c) override {
      std::lock_guard lock(mutex);
      writers.push_back(std::this_thread::get_id());
      return std::stringbuf::overflow(c);
    }
  };
  Buffer buffer_;
  std::ostream stream_;
};

TEST_F(SetupStep, ABackgroundLaunchLeavesTheHandlerAtOnceAndItsFailureIsWrittenOnTheMainThread) {
  build({shipped_main()});
  RecordedStream err;
  std::vector<std::string> handed;
  std::vector<std::function<void(Result<void>)>> pending;
  // The parts are changed by hand and given to run_setup_step directly, because run_step would
  // make its own set without the background launcher.
  SetupParts background = parts();
  background.err = &err.stream();
  background.background_launcher = [&](std::string url, std::function<void(Result<void>)> done) {
    handed.push_back(std::move(url));
    // Keeping the callbacks lets the test decide when, and on which thread, each launch reports
    // its outcome.
    pending.push_back(std::move(done));
  };
  ASSERT_TRUE(run_setup_step(*app_, background).ok());

  // The handlers return before any outcome is known, refusing as ever.
  EXPECT_EQ(only_window()->navigate("tg://resolve?domain=x"), NavigationDecision::Refuse);
  EXPECT_EQ(only_window()->request_new_window("https://example.com/a"), NewWindowResponse::Deny);
  EXPECT_EQ(handed, (std::vector<std::string>{"tg://resolve?domain=x", "https://example.com/a"}));
  // With a background launcher present, the plain one is not used at all.
  EXPECT_TRUE(launched_.empty());

  // The outcomes come on a worker thread: a success writes nothing, a failure its one line,
  // written by the main thread's loop.
  std::thread worker([&] {
    // The outcomes come in the opposite order to the launches, so neither may depend on the other
    // having finished.
    pending[1](success());
    pending[0](make_error("Operation not supported"));
  });
  worker.join();
  // Both outcomes have been reported by now, yet nothing is written: the failure waits as a task
  // until the main loop runs.
  EXPECT_EQ(err.text(), "");
  backend_->pump_until([&] { return !err.text().empty(); });
  // The pump stops at the first text. Running what is still queued makes a surplus second line
  // visible to the exact comparison that follows.
  backend_->run_pending();
  EXPECT_EQ(err.text(), "Gagal membuka tautan di browser: Operation not supported\n");
  for (std::thread::id writer : err.writers()) EXPECT_EQ(writer, backend_->main_thread());
}

TEST_F(SetupStep, ABackgroundLaunchThatFailsAfterTheApplicationIsGoneWritesNothing) {
  build({shipped_main()});
  RecordedStream err;
  std::function<void(Result<void>)> pending;
  SetupParts background = parts();
  background.err = &err.stream();
  background.background_launcher = [&](std::string, std::function<void(Result<void>)> done) {
    pending = std::move(done);
  };
  ASSERT_TRUE(run_setup_step(*app_, background).ok());
  EXPECT_EQ(only_window()->navigate("mailto:a@example.com"), NavigationDecision::Refuse);
  // The backend goes with the application, so the fixture's pointer to it is cleared next.
  app_.reset();
  backend_ = nullptr;
  // The callback outlives the application and is called directly, so it must notice that there is
  // no longer a main loop to hand the message to. The stream is still alive, which is why silence
  // can be checked.
  pending(make_error("the prompt was closed with its window"));
  EXPECT_EQ(err.text(), "");
}

TEST_F(SetupStep, AWindowThatCannotBeBuiltIsTheStepsError) {
  build({shipped_main()});
  backend_->fail_window_creation("WebKit could not start");
  auto done = run_step();
  ASSERT_FALSE(done.ok());
  // The backend's message reaches the caller unchanged. The fatal handler stays out of it, unlike
  // in the case of a missing main entry.
  EXPECT_EQ(done.message(), "WebKit could not start");
  EXPECT_TRUE(fatal_.empty());
}

TEST_F(SetupStep, TheProbeGoesThroughTheProxyTheMainEntryNames) {
  build({shipped_main()});
  ASSERT_TRUE(run_step().ok());
  // The shipped entry names no proxy, so the probe is told of none.
  EXPECT_EQ(configured_proxy_, std::nullopt);

  auto proxied = shipped_main();
  proxied.proxy_url = "http://proxy.example:3128";
  build({proxied});
  ASSERT_TRUE(run_step().ok());
  EXPECT_EQ(configured_proxy_, std::optional<std::string>("http://proxy.example:3128"));

  // A form the web view does not take is no proxy for the check either.
  proxied.proxy_url = "ftp://proxy.example:21";
  build({proxied});
  ASSERT_TRUE(run_step().ok());
  // The field still held the http address from the step before, so an empty value proves that the
  // probe ran again and was given no proxy.
  EXPECT_EQ(configured_proxy_, std::nullopt);
}

TEST_F(SetupStep, RunsOnceWhenTheLoopStartsAndTheMainWindowEndsTheProgram) {
  build({shipped_main()});
  std::size_t windows_seen = 0;
  // The task is queued before the loop starts but runs after the setup step, so the main window
  // already exists when it is counted and closed.
  app_->post([&] {
    windows_seen = app_->windows().size();
    (void)app_->get_window("main")->close();
  });
  auto status = app_->run();
  ASSERT_TRUE(status.ok()) << status.message();
  // Closing the main window ends the run with 0; a loop that had merely run out of work would give
  // IDLE_STATUS.
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(probe_calls_, 1);
  EXPECT_EQ(windows_seen, 1u);
}

}  // namespace
}  // namespace vorna::setup
