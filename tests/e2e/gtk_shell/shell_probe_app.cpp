// A small program on the real GTK platform of the shell, for the end-to-end test beside it.
// Its pages exercise the page bridge, the internal scheme and the navigation hooks; every
// hook call and window event is printed on standard output, one line each.
//
// Usage: shell_probe_app WEB_SERVER_ORIGIN   (e.g. http://127.0.0.1:8765)
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "shell/core/backend.h"
#include "shell/shell.h"

namespace {

using namespace vorna;
using namespace vorna::shell;

// Flushes after each line because standard output is block-buffered when it is a pipe, and a
// reader waiting for a line would otherwise not see it until the buffer filled or the program
// ended.
void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

// The page's script first gathers its bridge and fetch results in one object and reports them; it
// gets that far only once a frame has posted a message, since it awaits one. It then tries four
// navigations in turn, pausing after each so that the navigation hook can answer, and the second
// report shows that the script outlived them. The keys o and q navigate to step addresses, which
// the hook in main turns into calls, while a leaves for a page the hook allows.
std::string main_page(const std::string& web) {
  std::string page = R"PAGE(<!doctype html><html><head><meta charset="utf-8"><style>
html, body { margin: 0; height: 100%; background: #102030; }
#open { position: fixed; left: 0; top: 0; width: 100%; height: 45%; background: #38d5f7; }
#blank { position: fixed; left: 0; top: 55%; width: 100%; height: 45%; display: block;
         background: #f7a838; }
iframe { position: fixed; left: 0; top: 45%; width: 10px; height: 10px; border: 0; }
</style></head><body>
<button id="open" onclick="window.open('https://popup.invalid/opened')">open</button>
<a id="blank" target="_blank" href="https://blank.invalid/target">blank</a>
<iframe src="WEB/in-a-frame.html"></iframe>
<script>
const frameResult = new Promise((done) => {
  window.addEventListener('message', (event) => done(String(event.data)));
});
(async () => {
  const r = {};
  r.listed = Object.keys(window).includes('__vornaIpc') || ('__vornaIpc' in Object.assign({}, window));
  const d = Object.getOwnPropertyDescriptor(window, '__vornaIpc');
  r.locked = !!d && !d.enumerable && !d.writable && !d.configurable;
  try { delete window.__vornaIpc; } catch (e) {}
  try { window.__vornaIpc = null; } catch (e) {}
  r.kept = typeof window.__vornaIpc.invoke === 'function';
  try { await window.__vornaIpc.invoke('plugin:window|set_title', { title: 'x' }); r.refused = 'resolved'; }
  catch (e) { r.refused = String(e && e.message); }
  try { await window.__vornaIpc.invoke(42, {}); r.number = 'resolved'; }
  catch (e) { r.number = String(e && e.message); }
  r.echo = await window.__vornaIpc.invoke('plugin:probe|echo', { list: [1, 'two', null], n: 3.5 });
  try { await window.webkit.messageHandlers.vornaIpc.postMessage({ cmd: 'plugin:probe|echo', args: {} }); r.direct = 'resolved'; }
  catch (e) { r.direct = String(e && e.message); }
  r.frame = await frameResult;
  const response = await fetch('vorna://localhost/status');
  r.status = response.status;
  r.reason = response.statusText;
  r.header = response.headers.get('X-Probe');
  r.body = await response.text();
  await window.__vornaIpc.invoke('plugin:probe|report', r);
  // Top-level navigations the handler refuses: the page must stay and this script go on.
  const later = (ms) => new Promise((done) => setTimeout(done, ms));
  location.href = 'mailto:someone@example.invalid';
  await later(500);
  location.href = 'WEB/refuse-me.html';
  await later(1500);
  location.href = 'https://external.invalid/page';
  await later(1500);
  location.href = 'WEB/hop';
  await later(1500);
  await window.__vornaIpc.invoke('plugin:probe|report', { phase: 'navigations-done', url: location.href });
})();
document.addEventListener('keydown', (event) => {
  const steps = { o: 'ops', q: 'query', a: 'allowed' };
  const name = steps[event.key];
  if (name === 'allowed') location.href = 'WEB/allowed.html';
  else if (name) location.href = 'vorna://localhost/step/' + name;
});
</script></body></html>)PAGE";
  // The search resumes after the inserted text, not inside it, so an origin that itself contained
  // the placeholder could not be replaced again without end. With a 21-character origin the next
  // search starts 21 characters past the last match.
  for (auto at = page.find("WEB"); at != std::string::npos;
       at = page.find("WEB", at + web.size())) {
    page.replace(at, 3, web);
  }
  return page;
}

}  // namespace

// Exits with 2 for a wrong argument count, 101 when the backend, the build or the run fails, and
// otherwise with the status the run returned. Plugin, setup and context are all put together
// before the build, which takes them over.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WEB_SERVER_ORIGIN\n", argv[0]);
    return 2;
  }
  const std::string web = argv[1];
  auto backend = default_backend();
  if (!backend) {
    std::fprintf(stderr, "no backend: %s\n", backend.message().c_str());
    return 101;
  }

  Plugin probe;
  probe.name = "probe";
  // Hands the argument text back untouched, so what the page receives shows how its list, null and
  // fraction came through the bridge both ways.
  probe.commands["echo"] = [](App&, const RequestOrigin&, const std::string& args,
                              CommandReply reply) { reply(args); };
  // The page awaits this command, so without the reply its script would stop here and never reach
  // the navigations.
  probe.commands["report"] = [](App&, const RequestOrigin& origin, const std::string& args,
                                CommandReply reply) {
    say("REPORT " + args);
    say("REPORT-FROM " + origin.page_url + (origin.internal_origin ? " internal" : " external"));
    reply(std::string("true"));
  };
  // Steps the test asks for by navigating the page to vorna://localhost/step/<name>.
  auto step = [](App& app, const std::string& name) {
    // The label has to match the one given to the entry in setup; a step that arrives when no such
    // window is found does nothing.
    Window* window = app.get_window("probe");
    if (window == nullptr) return;
    // Prints the state first and only then asks for the new size and place, so these lines
    // describe the window before the change; a later query step shows the result.
    if (name == "ops") {
      auto monitors = window->available_monitors();
      if (monitors) {
        for (const auto& m : *monitors) {
          say("MONITOR " + std::to_string(m.position.x) + "," + std::to_string(m.position.y) + " " +
              std::to_string(m.size.width) + "x" + std::to_string(m.size.height) + " " +
              std::to_string(m.scale_factor));
        }
      }
      auto size = window->inner_size();
      auto title = window->title();
      auto url = window->url();
      say("INNER " + std::to_string(size->width) + "x" + std::to_string(size->height));
      say("TITLE " + *title);
      say("URL " + *url);
      (void)window->set_inner_size({1000, 700});
      (void)window->set_outer_position({100, 120});
    } else if (name == "query") {
      auto size = window->inner_size();
      auto position = window->outer_position();
      say("INNER " + std::to_string(size->width) + "x" + std::to_string(size->height));
      say("OUTER " + std::to_string(position->x) + "," + std::to_string(position->y));
      say("URL " + *window->url());
    } else if (name == "close") {
      (void)window->close();
    }
  };

  AppBuilder builder(std::move(*backend));
  builder.plugin(std::move(probe));
  builder.setup([web, step](App& app) -> Result<void> {
    WindowConfigEntry entry;
    // The step lambda looks the window up by this label, so the two must change together.
    entry.label = "probe";
    entry.title = "GTK shell probe";
    entry.width = 800;
    entry.height = 600;
    entry.start_url = StartUrl::builtin_page("");
    auto builder = app.window_builder(entry);
    if (!builder) return builder.error();
    // Logs before deciding, so refused addresses appear in the output too.
    builder->on_navigation([&app, step](const std::string& url) {
      say("NAVIGATION " + url);
      const std::string prefix = "vorna://localhost/step/";
      if (url.starts_with(prefix)) {
        // A step address is a command, not a page: for one ending in step/query the name is
        // "query". Refusing it keeps the current page and its key handler loaded.
        std::string name = url.substr(prefix.size());
        // The step goes through app.post instead of running inside the hook, and the task holds
        // its own copy of the name because url is only a reference.
        app.post([&app, step, name] { step(app, name); });
        return NavigationDecision::Refuse;
      }
      // The whole chain of tests is the condition of the choice. The last one looks at the end
      // only, so WEB/hop is allowed while an address ending in /hop/ is refused, which would stop
      // a redirect from the first to the second.
      return url.find(".invalid") != std::string::npos || url.starts_with("mailto:") ||
                     url.find("refuse-me") != std::string::npos || url.ends_with("/hop/")
                 ? NavigationDecision::Refuse
                 : NavigationDecision::Allow;
    });
    // Both the button's window.open and the link with a blank target are meant to end up here; the
    // requested features are ignored.
    builder->on_new_window([](const std::string& url, WindowFeatures) {
      say("NEW-WINDOW " + url);
      return NewWindowResponse::Allow;
    });
    auto window = builder->build();
    if (!window) return window.error();
    (*window)->listen([](Window&, const WindowEvent& event) {
      // A kind without a case here prints nothing.
      switch (event.kind) {
        case WindowEventKind::Moved:
          say("EVENT moved " + std::to_string(event.position.x) + "," +
              std::to_string(event.position.y));
          break;
        case WindowEventKind::Resized:
          say("EVENT resized " + std::to_string(event.size.width) + "x" +
              std::to_string(event.size.height));
          break;
        case WindowEventKind::CloseRequested:
          say("EVENT close-requested");
          break;
        case WindowEventKind::Destroyed:
          say("EVENT destroyed");
          break;
      }
    });
    return success();
  });

  AppContext context;
  context.identifier = "id.dunvalestudio.vorna.shell-probe";
  context.internal_origin_handler = [web](const HttpRequest& request, const std::string&) {
    HttpResponse response;
    // Paths are matched by the end of the whole URL, so one with a query string after /status
    // would get the main page instead.
    if (request.url.ends_with("/slow")) {
      // Keeps a navigation to the internal origin under way while the page that started it
      // still runs.
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      response.headers = {{"Content-Type", "text/html"}};
      response.body = "<!doctype html><title>slow</title><p>arrived</p>";
    } else if (request.url.ends_with("/status")) {
      // An unusual status, reason and header are used so that the page can tell them from defaults
      // when it reads them back after its fetch.
      response.status = 418;
      response.reason = "I'm a teapot";
      response.headers = {{"Content-Type", "text/plain"}, {"X-Probe", "short and stout"}};
      response.body = "tip me over";
    } else {
      // Any other internal address gets the main page, so the start page needs no name of its own.
      response.headers = {{"Content-Type", "text/html"}};
      response.body = main_page(web);
    }
    return response;
  };
  context.request_gate = [](std::string_view command,
                            const RequestOrigin&) -> std::optional<std::string> {
    // No value lets the command through; a string refuses it with that text. The bar is part of
    // the prefix, so a plugin whose name merely begins with "probe" is refused, as is the page's
    // plugin:window|set_title call.
    if (command.starts_with("plugin:probe|")) return std::nullopt;
    return "Command " + std::string(command) + " not allowed by ACL";
  };
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "build failed: %s\n", app.message().c_str());
    return 101;
  }
  auto status = (*app)->run();
  if (!status) {
    std::fprintf(stderr, "setup failed: %s\n", status.message().c_str());
    return 101;
  }
  // Printed only after the run has returned a status, so its presence tells an orderly end from a
  // killed process.
  say("EXIT " + std::to_string(*status));
  return *status;
}
