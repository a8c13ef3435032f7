// Requests of the web view to the internal origin: answered on the worker pool, delivered on
// the main thread, served by the program's page server.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "app/config/service_host.h"
#include "program_app.h"

namespace vorna {
namespace {

using shell::HttpRequest;
using shell::HttpResponse;
using shell::StartUrl;
using testing::ProgramApp;

// Names are compared exactly, case included, and the first match wins. An absent header gives
// nullopt, which never equals a string, so a plain comparison in a test also fails when the header
// is missing.
std::optional<std::string> header(const HttpResponse& response, std::string_view name) {
  for (const auto& [key, value] : response.headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

TEST(InternalOrigin, HandlerRunsOffTheMainThreadAndTheResponseArrivesOnIt) {
  std::mutex mutex;
  std::set<std::thread::id> handler_threads;
  // These locals are declared before the program because the handler holds references to them:
  // locals are destroyed in reverse order, so the program goes first.
  std::string seen_origin;
  auto program = ProgramApp::build({}, [&](shell::AppContext& context) {
    context.internal_origin_handler = [&](const HttpRequest& request, const std::string& origin) {
      std::lock_guard lock(mutex);
      handler_threads.insert(std::this_thread::get_id());
      seen_origin = origin;
      HttpResponse response;
      response.body = request.url;
      return response;
    };
  });
  auto* window = program.open(StartUrl::builtin_page("index.html"));
  // Repeating the fetch gives different workers a chance to answer; the set then holds the id of
  // each thread that took a turn.
  for (int i = 0; i < 20; ++i) {
    const auto response = window->fetch("vorna://localhost/offline.js");
    EXPECT_EQ(response.body, "vorna://localhost/offline.js");
  }
  EXPECT_EQ(handler_threads.count(program.backend->main_thread()), 0u);
  EXPECT_EQ(handler_threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(seen_origin, "vorna://localhost");
  EXPECT_EQ(window->off_main_thread_deliveries(), 0u);
}

TEST(InternalOrigin, ASlowAnswerDoesNotHoldUpTheMainLoop) {
  // The handler waits for a task that only the main loop can run: were the handler on the
  // main thread, or the loop blocked on it, the task would never run.
  std::promise<void> main_loop_ran;
  // A plain future could only be moved into the handler; the shared one is copied into it.
  auto main_loop_ran_future = main_loop_ran.get_future().share();
  auto program = ProgramApp::build({}, [&](shell::AppContext& context) {
    context.internal_origin_handler = [main_loop_ran_future](const HttpRequest&,
                                                             const std::string&) {
      HttpResponse response;
      // The wait is bounded so that a blocked loop shows up as a 504 and a failed check, not as a
      // test that hangs. On success the status keeps its default, which the last line expects to
      // be 200.
      if (main_loop_ran_future.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        response.status = 504;
      }
      return response;
    };
  });
  auto* window = program.open(StartUrl::builtin_page("index.html"));
  std::optional<HttpResponse> answer;
  // The request goes in through the callback form, since fetch hands back a finished response and
  // would leave no room to post the task the handler is waiting for.
  window->view_spec().internal_request(HttpRequest{"GET", "vorna://localhost/", {}, {}},
                                  [&](HttpResponse response) { answer = std::move(response); });
  program.app->post([&] { main_loop_ran.set_value(); });
  // Pumping does two jobs here: it runs the posted task, which frees the handler, and then
  // delivers the handler's answer.
  program.backend->pump_until([&] { return answer.has_value(); });
  EXPECT_EQ(answer->status, 200);
}

TEST(InternalOrigin, ProgramPageServerAnswersTheOfflinePageForTheWindowOrigin) {
  auto program = ProgramApp::build();
  auto* window = program.open(StartUrl::builtin_page("index.html"));
  const auto page = window->fetch("vorna://localhost/index.html");
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("Coba lagi"), std::string::npos);
  EXPECT_NE(page.body.find(std::string(config::SERVICE_HOST)), std::string::npos);
  EXPECT_EQ(header(page, "Access-Control-Allow-Origin"), "vorna://localhost");
  const auto policy = header(page, "Content-Security-Policy");
  ASSERT_TRUE(policy.has_value());
  // Only the start of the nonce source is looked for, so the test does not depend on the value.
  EXPECT_NE(policy->find("'nonce-"), std::string::npos);

  const auto script = window->fetch("vorna://localhost/offline.js");
  EXPECT_EQ(script.status, 200);
  // With the fallback, a missing header becomes a failed search, not access to an empty optional.
  EXPECT_NE(header(script, "Content-Type").value_or("").find("javascript"), std::string::npos);
}

}  // namespace
}  // namespace vorna
