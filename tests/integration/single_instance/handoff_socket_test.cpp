/*
 * Exercises the single-instance guard over a real Unix socket: a first copy lives in the test
 * process on the headless backend, and later copies are separate processes whose exit status tells
 * what they did. The fixture gives its tests a private runtime folder, which both sides find
 * through XDG_RUNTIME_DIR and a shared identifier. Hand-offs reach the handler from the first
 * copy's loop, so a test has to pump that loop while it waits for a child or a client thread.
 * Further tests replace the first copy with a fake lock holder, or check the fallback folder and
 * window raising without a socket.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/integration/single_instance/guard_paths_posix.h"
#include "app/integration/single_instance/handoff_frame.h"
#include "app/integration/single_instance/handoff_payload.h"
#include "app/integration/single_instance/single_instance.h"
#include "app/integration/single_instance/single_instance_check.h"
#include "shell/headless/headless.h"

// POSIX leaves the declaration of environ to the program; spawn_copy reads it to build a child's
// environment.
extern char** environ;

namespace vorna::integration {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::headless::HeadlessBackend;

// One hand-off as the handler received it. Two tests set on_main_thread to a constant, so the flag
// is a measurement only for copies made by start_first_copy.
struct Call {
  std::vector<std::string> args;
  std::string cwd;
  std::string startup_id;
  bool on_main_thread = false;
};

// A running first copy in this process, on the headless platform.
struct FirstCopy {
  // Borrowed: ownership goes to the AppBuilder with the unique_ptr, so this pointer is good only
  // while the application built from it lives.
  HeadlessBackend* backend = nullptr;
  std::unique_ptr<shell::App> app;
  std::vector<Call> calls;

  // Runs the main loop until `done` or a generous limit; the limit only keeps a broken build
  // from hanging the suite.
  void pump_until(const std::function<bool()>& done) {
    const auto limit = std::chrono::steady_clock::now() + 20s;
    // The loop gives up silently after 20 s, so callers must still check the result they waited
    // for. It sleeps only when run_pending reports 0, which keeps a busy loop going at full speed.
    while (!done() && std::chrono::steady_clock::now() < limit) {
      if (backend->run_pending() == 0) std::this_thread::sleep_for(1ms);
    }
  }
};

// Each test gets its own folder, and so its own lock and socket file, which keeps a copy left over
// from one test from answering in another.
class HandoffOverSocket : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique suffix over the X characters, so this has to be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/handoff-runtime-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    runtime_ = folder;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    // guard_paths must come after the setenv above, because it takes its folder from
    // XDG_RUNTIME_DIR; the assertion below checks that it did. Spawned copies inherit the variable
    // and arrive at the same paths.
    identifier_ = "id.test.handoff";
    paths_ = *guard_paths(identifier_);
    ASSERT_EQ(paths_.folder, runtime_);
  }
  void TearDown() override {
    // Reached after a failed assertion too, so a serving copy doesn't outlive its test. waitpid
    // reaps it before the folder goes.
    for (pid_t pid : servers_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    fs::remove_all(runtime_);
  }

  // Builds the application but doesn't run its loop. The socket already exists on return, while
  // hand-offs are handled only once the caller pumps the loop, mostly through wait_exit or
  // pump_until.
  std::unique_ptr<FirstCopy> start_first_copy() {
    auto copy = std::make_unique<FirstCopy>();
    auto backend = std::make_unique<HeadlessBackend>();
    copy->backend = backend.get();
    shell::AppBuilder builder(std::move(backend));
    // The handler keeps this raw pointer after the function returns. That works because the
    // FirstCopy stays at its heap address when the unique_ptr moves to the caller.
    FirstCopy* raw = copy.get();
    builder.plugin(make_single_instance_plugin(
        identifier_, [raw](std::vector<std::string> args, std::string cwd, std::string startup_id) {
          // The thread is checked inside the handler itself, so a test can prove that a hand-off
          // arrives on the main thread.
          raw->calls.push_back({std::move(args), std::move(cwd), std::move(startup_id),
                                raw->backend->on_main_thread()});
        }));
    auto app = builder.build(shell::AppContext{identifier_, {}, {}, {}, {}});
    EXPECT_TRUE(app.ok());
    copy->app = std::move(*app);
    return copy;
  }

  // startup_id: the start-up notification id the copy's platform reports (none when empty).
  pid_t spawn_copy(const std::string& mode, const std::vector<std::string>& extra = {},
                   const std::string& cwd = "/", const std::string& startup_id = "") {
    // The copy program reads the identifier from argv[1] and the mode from argv[2]; extra
    // arguments follow and show up in the hand-off.
    std::vector<std::string> args = {COPY_PROGRAM, identifier_, mode};
    args.insert(args.end(), extra.begin(), extra.end());
    // These pointers refer into the strings of args, so args must not change or go away before
    // posix_spawn returns. The same holds for envp and variables.
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The directory changes in the child alone, so this process keeps its own, which the other
    // threads and tests share.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    // The environment is copied so that TEST_STARTUP_ID reaches this one child without being set
    // in the test process, where later children would inherit it.
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable)
      variables.emplace_back(*variable);
    if (!startup_id.empty()) variables.push_back("TEST_STARTUP_ID=" + startup_id);
    std::vector<char*> envp;
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, COPY_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }

  // Waits for a child while the first copy's loop keeps running.
  static std::optional<int> wait_exit(pid_t pid, FirstCopy* first = nullptr) {
    // Stays empty when the child hasn't ended in time, which compares unequal to every expected
    // status. An end by signal gives -1, so a crash isn't mistaken for exit status 0.
    std::optional<int> status;
    const auto poll = [&] {
      int raw = 0;
      // waitpid yields the pid just once. Later polls get -1 for the reaped child, but status
      // keeps its value, so poll goes on returning true.
      if (::waitpid(pid, &raw, WNOHANG) == pid) status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      return status.has_value();
    };
    if (first) {
      first->pump_until(poll);
    }
    // When pump_until has already reaped the child, the first poll here returns true and the loop
    // ends at once. Without a first copy this loop does all the waiting.
    const auto limit = std::chrono::steady_clock::now() + 20s;
    while (!poll() && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    return status;
  }

  // A raw client: sends the bytes, returns the one-byte answer ("" when closed without one).
  std::string exchange(const std::string& bytes, bool half_close = false) const {
    // The recv below blocks for up to 20 s, so while the first copy lives in this process exchange
    // belongs on another thread than the one pumping the loop.
    const int fd = connect_raw();
    if (fd < 0) return "connect failed";
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    // Closing the sending side tells the listener that a short frame won't be completed, while the
    // answer can still come back. Without it, the truncated cases would look like a slow sender.
    if (half_close) ::shutdown(fd, SHUT_WR);
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char answer = 0;
    // End of stream gives 0, an error or timeout gives -1, and both turn into the empty string.
    const ssize_t got = ::recv(fd, &answer, 1, 0);
    ::close(fd);
    return got == 1 ? std::string(1, answer) : std::string();
  }

  int connect_raw() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is copied without its terminating NUL, which the zero-initialised address supplies.
    std::memcpy(address.sun_path, paths_.socket.c_str(), paths_.socket.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  std::string runtime_;
  std::string identifier_;
  GuardPaths paths_;
  std::vector<pid_t> servers_;
};

TEST_F(HandoffOverSocket, SecondCopyHandsOffItsDirectoryAndArgumentsAndEndsWithZero) {
  auto first = start_first_copy();
  struct stat st {};
  // lstat doesn't follow a symbolic link, so the check holds for the entry at the path itself.
  ASSERT_EQ(::lstat(paths_.socket.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The two escaped bytes are one UTF-8 character, so the test also shows that a directory name
  // outside ASCII arrives unchanged.
  const fs::path cwd = fs::path(runtime_) / "d\xC3\xADr";
  fs::create_directories(cwd);
  const pid_t second = spawn_copy("second", {"--open", "a|b", ""}, cwd.string());
  // The copy program sets 42 as its idle exit status, so 0 here means that it handed off and
  // didn't start as a first copy.
  EXPECT_EQ(wait_exit(second, first.get()), 0);
  ASSERT_EQ(first->calls.size(), 1u);
  const Call& call = first->calls[0];
  EXPECT_TRUE(call.on_main_thread);
  EXPECT_EQ(call.cwd, cwd.string());
  // All of argv travels, the program path included. The fields are split at '|', so the single
  // argument "a|b" arrives as "a" and "b", and the empty last argument is kept.
  const std::vector<std::string> expected = {COPY_PROGRAM, identifier_, "second", "--open",
                                             "a",          "b",         ""};
  EXPECT_EQ(call.args, expected);
  EXPECT_EQ(call.startup_id, "");

  // Any number of later starts hand off to the same copy.
  EXPECT_EQ(wait_exit(spawn_copy("second"), first.get()), 0);
  EXPECT_EQ(first->calls.size(), 2u);
}

TEST_F(HandoffOverSocket, TheLaunchersStartupIdTravelsAfterThePayloadToTheRunningCopy) {
  auto first = start_first_copy();
  const std::string id = "launcher-1042-host-vorna-3_TIME8812345";
  // The id goes to the child through TEST_STARTUP_ID, and the copy program gives it to its
  // backend, which stands in for the desktop platform.
  EXPECT_EQ(wait_exit(spawn_copy("second", {"x|y"}, "/", id), first.get()), 0);
  // A value that is no start-up id (a control character) is not passed on.
  EXPECT_EQ(wait_exit(spawn_copy("second", {}, "/", "bad\x01id"), first.get()), 0);
  ASSERT_EQ(first->calls.size(), 2u);
  EXPECT_EQ(first->calls[0].startup_id, id);
  // The payload itself is read as before: the id is not an argument.
  EXPECT_EQ(first->calls[0].args,
            (std::vector<std::string>{COPY_PROGRAM, identifier_, "second", "x", "y"}));
  EXPECT_EQ(first->calls[0].cwd, "/");
  EXPECT_EQ(first->calls[1].startup_id, "");
}

// The program checks the guard before it loads its window shell and arms the listener only
// once the application exists: a later copy started in between waits and is answered then.
TEST_F(HandoffOverSocket, ALaterCopyStartedBeforeTheFirstIsArmedIsAnsweredOnceItIs) {
  // The check alone takes the guard: the lock and the socket exist from here on, though no
  // application is there yet to answer.
  InstanceCheck check = check_single_instance(identifier_);
  ASSERT_FALSE(check.handed_off);
  ASSERT_TRUE(check.guard);
  const pid_t second = spawn_copy("second", {"--early"});
  std::this_thread::sleep_for(300ms);  // the later copy has connected and waits
  int raw = 0;
  // With WNOHANG, a return of 0 means the child is still running; its pid would mean that it had
  // given up or started by itself.
  ASSERT_EQ(::waitpid(second, &raw, WNOHANG), 0) << "the later copy did not wait";

  auto first = std::make_unique<FirstCopy>();
  auto backend = std::make_unique<HeadlessBackend>();
  first->backend = backend.get();
  shell::AppBuilder builder(std::move(backend));
  FirstCopy* raw_first = first.get();
  // This overload takes over the finished check, so the guard held since the start of the test
  // moves into the plug-in and the copy that is already waiting gets its answer from it.
  builder.plugin(make_single_instance_plugin(
      std::move(check),
      [raw_first](std::vector<std::string> args, std::string cwd, std::string startup_id) {
        raw_first->calls.push_back({std::move(args), std::move(cwd), std::move(startup_id), true});
      }));
  auto app = builder.build(shell::AppContext{identifier_, {}, {}, {}, {}});
  ASSERT_TRUE(app.ok());
  first->app = std::move(*app);
  EXPECT_EQ(wait_exit(second, first.get()), 0);
  ASSERT_EQ(first->calls.size(), 1u);
  EXPECT_EQ(first->calls[0].args.back(), "--early");

  // The exit event releases what the check took.
  first->app->post([app = first->app.get()] { app->exit(0); });
  ASSERT_TRUE(first->app->run().ok());
  EXPECT_FALSE(fs::exists(paths_.socket));
  // The check finds no running copy, so it takes the guard itself; its temporary result is
  // destroyed at the end of the statement and releases it again.
  EXPECT_FALSE(check_single_instance(identifier_).handed_off);
}

// A copy that checked but never got as far as its application (its window shell failed to
// load) leaves nothing behind that blocks the next start.
TEST_F(HandoffOverSocket, AGuardNeverArmedIsReleasedWithTheCheck) {
  {
    // The inner scope ends the check's life without a plug-in ever taking it over, so its
    // destructor has to do the release.
    InstanceCheck check = check_single_instance(identifier_);
    ASSERT_TRUE(check.guard);
    EXPECT_TRUE(fs::exists(paths_.socket));
  }
  EXPECT_FALSE(fs::exists(paths_.socket));
  InstanceCheck again = check_single_instance(identifier_);
  EXPECT_FALSE(again.handed_off);
  EXPECT_TRUE(again.guard);
}

// The first FirstCopy object stays alive to the end of the test, so the release is shown to come
// from the exit event and not from a destructor.
TEST_F(HandoffOverSocket, ExitReleasesTheGuardAndTheNextStartIsAFirstCopyAgain) {
  auto first = start_first_copy();
  first->app->post([app = first->app.get()] { app->exit(0); });
  ASSERT_TRUE(first->app->run().ok());  // the exit event releases the guard
  EXPECT_FALSE(fs::exists(paths_.socket));
  // Opened without O_CREAT: the lock file is expected to remain after the release, with only the
  // lock on it gone.
  const int lock = ::open(paths_.lock.c_str(), O_RDWR | O_CLOEXEC);
  EXPECT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
  ::close(lock);
  auto again = start_first_copy();
  EXPECT_EQ(wait_exit(spawn_copy("second"), again.get()), 0);
  EXPECT_EQ(again->calls.size(), 1u);
  EXPECT_TRUE(first->calls.empty());
}

// A start while the running copy is ending is not handed to it: the copy stops answering
// first, and the later one takes over once the lock is let go at the very end.
TEST_F(HandoffOverSocket, AStartDuringShutDownRunsAsTheFirstCopyOnceTheLockIsFree) {
  auto copy = std::make_unique<FirstCopy>();
  auto backend = std::make_unique<HeadlessBackend>();
  copy->backend = backend.get();
  shell::AppBuilder builder(std::move(backend));
  builder.plugin(make_single_instance_plugin(
      identifier_, [&](std::vector<std::string> args, std::string cwd, std::string startup_id) {
        copy->calls.push_back({std::move(args), std::move(cwd), std::move(startup_id), true});
      }));
  pid_t later = 0;
  bool lock_held_while_held_open = false;
  shell::Plugin hold;
  hold.name = "hold-shut-down-open";
  // Holds the shut-down open from inside an exit callback. The probe proves that the lock is still
  // taken at that moment, while the later copy has 700 ms to try its hand-off.
  hold.on_exit = [&](shell::App&) {
    later = spawn_copy("second");
    std::this_thread::sleep_for(700ms);  // the later copy is waiting meanwhile
    const int probe = ::open(paths_.lock.c_str(), O_RDWR | O_CLOEXEC);
    // flock locks belong to the open file description, so a second open in the same process
    // conflicts with the guard's own. A non-zero result therefore means the lock is held.
    lock_held_while_held_open = ::flock(probe, LOCK_EX | LOCK_NB) != 0;
    ::close(probe);
  };
  builder.plugin(std::move(hold));
  auto app = builder.build(shell::AppContext{identifier_, {}, {}, {}, {}});
  ASSERT_TRUE(app.ok());
  (*app)->post([a = app->get()] { a->exit(0); });
  ASSERT_TRUE((*app)->run().ok());
  EXPECT_TRUE(lock_held_while_held_open);
  // No first copy is passed, since the loop has ended and there is nothing left to pump. The later
  // copy waited for the lock, then ran until idle and ended with 42.
  EXPECT_EQ(wait_exit(later), 42) << "the later copy ran as the first copy";
  EXPECT_TRUE(copy->calls.empty()) << "nothing was handed to the ending copy";
}

TEST_F(HandoffOverSocket, ACopyKilledWithSigkillLeavesNothingThatBlocksTheNextStart) {
  // Recorded at once, so that TearDown ends this copy when an assertion below leaves the test
  // early.
  const pid_t server = spawn_copy("serve");
  servers_.push_back(server);
  // Wait until it listens, then kill it without any clean-up.
  for (int i = 0; i < 400 && connect_raw() < 0; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(fs::exists(paths_.socket));
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  // The process is already reaped. Its pid may be reused, so TearDown must not send a signal to
  // it.
  servers_.clear();
  // SIGKILL leaves the process no chance to unlink its socket, but the kernel drops its lock. The
  // next start therefore has to judge by the lock and replace the old file.
  ASSERT_TRUE(fs::exists(paths_.socket)) << "the dead copy's socket file is still there";

  auto first = start_first_copy();
  EXPECT_EQ(wait_exit(spawn_copy("second"), first.get()), 0);
  EXPECT_EQ(first->calls.size(), 1u);
}

// A stand-in for a running copy that holds the lock and treats hand-offs one given way, then
// lets go of the lock after `release_after` (never when it is not set).
class FakeRunningCopy {
 public:
  // NoListener holds the lock and creates no socket. The others accept a client and read the
  // header; then Refuse sends the rejection byte, CloseUnanswered closes, and Hang keeps the
  // connection open without a word.
  enum class Answer { NoListener, Refuse, CloseUnanswered, Hang };

  FakeRunningCopy(const GuardPaths& paths, Answer answer,
                  std::optional<std::chrono::milliseconds> release_after)
      : lock_(::open(paths.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
    // Lock and socket are set up in the constructor and not in the thread, so they are in place
    // before the test spawns its later copy.
    EXPECT_EQ(::flock(lock_, LOCK_EX | LOCK_NB), 0);
    if (answer != Answer::NoListener) {
      listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, paths.socket.c_str(), paths.socket.size());
      ::unlink(paths.socket.c_str());
      EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      EXPECT_EQ(::listen(listen_, 8), 0);
    }
    thread_ = std::thread([this, answer, release_after] {
      // The release time counts from here and not from the client's arrival, so a slowly starting
      // copy sees the lock for a shorter time.
      const auto start = std::chrono::steady_clock::now();
      int client = -1;
      if (listen_ >= 0) {
        // A single client is accepted; further connections stay unanswered in the backlog. accept
        // blocks without a limit, so an object with a listener needs a connection before it is
        // destroyed.
        client = ::accept(listen_, nullptr, nullptr);
        char header[HANDOFF_HEADER_SIZE];
        (void)::recv(client, header, sizeof header, MSG_WAITALL);
        if (answer == Answer::Refuse) {
          (void)::send(client, &HANDOFF_ACK_REJECTED, 1, MSG_NOSIGNAL);
        } else if (answer == Answer::CloseUnanswered) {
          ::close(client);
          client = -1;
        }
      }
      if (release_after) {
        std::this_thread::sleep_until(start + *release_after);
        ::close(lock_);
        // Marks the descriptor as closed, so that the destructor doesn't close the number a second
        // time after it may have been reused.
        lock_ = -1;
      }
      while (!done_) std::this_thread::sleep_for(5ms);
      if (client >= 0) ::close(client);
    });
  }
  // done_ must be set before the join, because the thread loops until then and, for Hang, keeps
  // the client open. The descriptors are touched here only after the join, when the thread no
  // longer uses them.
  ~FakeRunningCopy() {
    done_ = true;
    thread_.join();
    if (listen_ >= 0) ::close(listen_);
    if (lock_ >= 0) ::close(lock_);
  }

 private:
  int lock_ = -1;
  int listen_ = -1;
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

// What a later copy does for each way the running copy can treat its hand-off: it never runs
// beside a live copy that may still show its window, and it is never lost to a copy that ends.
TEST_F(HandoffOverSocket, ALaterCopyFollowsTheRunningCopysAnswer) {
  using Answer = FakeRunningCopy::Answer;
  // 42 is the copy program's idle status: it took the guard and found nothing to do. 0 covers
  // every start that ended without running, also where the holder refused or had no listener but
  // kept the lock.
  constexpr int ENDED_AFTER_HANDOFF = 0, RAN_AS_FIRST_COPY = 42;
  struct Case {
    const char* name;
    Answer answer;
    std::optional<std::chrono::milliseconds> release_after;
    int status;
  };
  // For "refuses, then ends" the lock is free after 800 ms and the waiting copy takes it, so the
  // status is 42. For "hangs, lock let go later" the free lock after 1000 ms changes nothing: the
  // hand-off was sent and may have been acted on, so the copy ends with 0.
  const std::vector<Case> cases = {
      {"hangs, lock kept", Answer::Hang, std::nullopt, ENDED_AFTER_HANDOFF},
      {"hangs, lock let go later", Answer::Hang, 1000ms, ENDED_AFTER_HANDOFF},
      {"refuses, then ends", Answer::Refuse, 800ms, RAN_AS_FIRST_COPY},
      {"closes unanswered, then ends", Answer::CloseUnanswered, 800ms, RAN_AS_FIRST_COPY},
      {"no listener, then ends", Answer::NoListener, 800ms, RAN_AS_FIRST_COPY},
      {"no listener, lock kept", Answer::NoListener, std::nullopt, ENDED_AFTER_HANDOFF},
      {"refuses, lock kept", Answer::Refuse, std::nullopt, ENDED_AFTER_HANDOFF},
  };
  for (const Case& c : cases) {
    // Lives for one iteration. Its destructor lets go of the lock, which the next case's
    // constructor must get without waiting.
    FakeRunningCopy running(paths_, c.answer, c.release_after);
    EXPECT_EQ(wait_exit(spawn_copy("second")), c.status) << c.name;
  }
}

TEST_F(HandoffOverSocket, NoCopyRunningMeansTheStartIsTheFirstCopy) {
  EXPECT_EQ(wait_exit(spawn_copy("second")), 42);
}

TEST_F(HandoffOverSocket, AnyOtherBytesAreAnsweredAndDoNoHarm) {
  auto first = start_first_copy();
  std::string too_large = encode_handoff_frame(HANDOFF_TAG, "");
  // Byte 11 is the top byte of the length field, so 0x7F there makes the length about 0x7F000000,
  // or 2,130,706,432 bytes, with no payload behind it.
  too_large[11] = 0x7F;  // claims almost 2 GiB
  struct Case {
    const char* name;
    std::string bytes;
    std::string answer;
    bool half_close;
  };
  // A frame with another tag is answered "I" and an oversized length "R". The cut frames get no
  // answer: 7 bytes end inside the header, 13 bytes inside the payload, and half_close marks the
  // end of both.
  const std::vector<Case> cases = {
      {"other tag", encode_handoff_frame(1543, std::string("x|y\0", 4)), "I", false},
      {"huge length", too_large, "R", false},
      {"header cut short", encode_handoff_frame(HANDOFF_TAG, "abc").substr(0, 7), "", true},
      {"payload cut short", encode_handoff_frame(HANDOFF_TAG, "abc").substr(0, 13), "", true},
      {"nothing at all", "", "", true},
  };
  // Serves as a stage number: 1 after the table and 2 after the last client, so the second wait
  // can't be satisfied by the first result.
  std::atomic<int> done = 0;
  // Sized before the thread starts, so the client only fills existing slots. The main thread reads
  // them after the join.
  std::vector<std::string> answers(cases.size());
  std::thread clients([&] {
    for (std::size_t i = 0; i < cases.size(); ++i) {
      answers[i] = exchange(cases[i].bytes, cases[i].half_close);
    }
    done = 1;
  });
  first->pump_until([&] { return done.load() == 1; });
  clients.join();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(answers[i], cases[i].answer) << cases[i].name;
  }
  EXPECT_TRUE(first->calls.empty());

  // A payload without NUL and with invalid UTF-8 still reaches the handler, repaired.
  std::string answer;
  std::thread client([&] {
    // The part before the first '|' is the directory and the rest are the arguments. Each half
    // ends in a byte that isn't valid UTF-8 at that place.
    answer = exchange(encode_handoff_frame(HANDOFF_TAG, "/d\xFF|a\xC3"));
    done = 2;
  });
  first->pump_until([&] { return done.load() == 2; });
  client.join();
  EXPECT_EQ(answer, "A");
  ASSERT_EQ(first->calls.size(), 1u);
  // The three bytes EF BF BD are U+FFFD, the replacement character, put where the invalid byte
  // stood.
  EXPECT_EQ(first->calls[0].cwd, "/d\xEF\xBF\xBD");
  EXPECT_EQ(first->calls[0].args, std::vector<std::string>{"a\xEF\xBF\xBD"});
}

TEST_F(HandoffOverSocket, AStalledSenderNeverHoldsUpOthers) {
  auto first = start_first_copy();
  const int stalled = connect_raw();
  ASSERT_GE(stalled, 0);
  // 15 bytes take in the length field at byte 11 but not the whole payload, so the listener is
  // left waiting in the middle of a frame.
  const std::string partial = encode_handoff_frame(HANDOFF_TAG, "never finished").substr(0, 15);
  ASSERT_EQ(::send(stalled, partial.data(), partial.size(), MSG_NOSIGNAL), 15);

  // The stalled connection is still open here, so the second copy can succeed only if connections
  // are read independently of each other.
  EXPECT_EQ(wait_exit(spawn_copy("second"), first.get()), 0);
  EXPECT_EQ(first->calls.size(), 1u);
  ::close(stalled);
}

TEST_F(HandoffOverSocket, AFloodOfClientsIsAnsweredWithoutBlockingTheLoop) {
  auto first = start_first_copy();
  constexpr int CLIENTS = 300;
  std::atomic<int> finished = 0, handled = 0;
  std::vector<std::thread> threads;
  // Thread t sends the requests t, t + 6, t + 12 and so on, 50 each. Because 6 is a multiple of 3,
  // threads 0 and 3 send nothing but tag 99 and the other four nothing but proper hand-offs.
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < CLIENTS; i += 6) {
        const std::string reply =
            exchange(encode_handoff_frame(i % 3 ? HANDOFF_TAG : 99, "/|flood\0"));
        if (reply == "A") ++handled;
        ++finished;
      }
    });
  }
  first->pump_until([&] { return finished.load() == CLIENTS; });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(finished.load(), CLIENTS);
  // Every "A" must match one handler call: a larger reply count would be a lost hand-off, a larger
  // call count one that its sender didn't see accepted.
  EXPECT_EQ(static_cast<int>(first->calls.size()), handled.load());
  // The multiples of 3 from 0 to 299 are 100 requests with the other tag, which leaves 300 - 100 =
  // 200.
  EXPECT_EQ(handled.load(), CLIENTS - CLIENTS / 3) << "every proper hand-off was handled";

  // Still serving afterwards.
  EXPECT_EQ(wait_exit(spawn_copy("second"), first.get()), 0);
}

// Without XDG_RUNTIME_DIR the guard falls back to a folder under /tmp named after the identifier
// and the effective user id. It creates the folder with mode 0700, and refuses one that is open to
// others or is a link.
TEST(GuardFolder, PrivateFolderIsUsedOnlyWhenItIsOurs) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied before the variable is unset, because the pointer from getenv need not stay valid after
  // the environment changes.
  const std::string saved_value = saved ? saved : "";
  ::unsetenv("XDG_RUNTIME_DIR");
  // The process id keeps parallel runs of the suite from sharing, and removing, one folder.
  const std::string identifier = "id.test.folder-" + std::to_string(::getpid());
  const std::string folder = "/tmp/" + identifier + "-" + std::to_string(::geteuid());
  fs::remove_all(folder);

  auto paths = guard_paths(identifier);
  ASSERT_TRUE(paths.ok()) << paths.message();
  EXPECT_EQ(paths->folder, folder);
  struct stat st {};
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  ::chmod(folder.c_str(), 0777);
  EXPECT_FALSE(guard_paths(identifier).ok()) << "open to others";
  fs::remove_all(folder);
  fs::create_directory_symlink("/tmp", folder);
  EXPECT_FALSE(guard_paths(identifier).ok()) << "a symbolic link";
  // Removes the link itself and leaves its target, /tmp, alone.
  fs::remove(folder);
  // A slash would turn the identifier into more than one path component, so it is refused.
  EXPECT_FALSE(guard_paths("a/b").ok());

  if (saved) ::setenv("XDG_RUNTIME_DIR", saved_value.c_str(), 1);
}

}  // namespace
}  // namespace vorna::integration

namespace vorna::integration {
namespace {

TEST(BringWindowForward, UnminimisesShowsAndFocusesTheLabelledWindowOnly) {
  auto backend = std::make_unique<HeadlessBackend>();
  HeadlessBackend* platform = backend.get();
  shell::AppBuilder builder(std::move(backend));
  auto app = builder.build(shell::AppContext{"id.test", {}, {}, {}, {}});
  ASSERT_TRUE(app.ok());
  shell::WindowConfigEntry entry;
  entry.auto_create = false;
  // The label isn't set here, so the window gets the entry's default, which the lookup of "main"
  // below relies on.
  auto main_window = (*app)->window_builder(entry)->build();
  entry.label = "other";
  auto other_window = (*app)->window_builder(entry)->build();
  ASSERT_TRUE(main_window.ok() && other_window.ok());
  auto* main = platform->find_window("main");
  // The main window starts minimised, hidden and without focus, so each of the three expectations
  // at the end needs a real change.
  ASSERT_TRUE(main->minimize().ok());
  ASSERT_TRUE(main->hide().ok());
  ASSERT_TRUE(platform->find_window("other")->set_focus().ok());

  // A label that no window has must change nothing, and must not fall back to some other window.
  bring_window_forward(**app, "missing");
  EXPECT_TRUE(*main->is_minimized());

  bring_window_forward(**app, "main");
  EXPECT_FALSE(*main->is_minimized());
  EXPECT_TRUE(*main->is_visible());
  EXPECT_TRUE(main->is_focused());
}

}  // namespace
}  // namespace vorna::integration
