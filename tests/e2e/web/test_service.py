"""The hosted service of the end-to-end tests: HTTPS on loopback that serves remote-controlled
pages.

Every page it serves says hello when it loads, then asks the service for scripts to run and
posts their results back, so a test drives the real web view from Python: no page is
scripted from outside the engine. The service also records every request it saw (host, path,
cookies) and every report a page made.
"""

import http.server
import json
import ssl
import threading
import time
import urllib.parse

PAGE = r"""<!doctype html>
<html><head><meta charset="utf-8"><title>%(title)s</title>
<style>body{margin:0;font:16px sans-serif}a{display:block;padding:4px}</style></head>
<body><p id="where">%(path)s</p><div id="links"></div>
<script>
(function () {
  "use strict";
  var id = Math.random().toString(36).slice(2) + Date.now().toString(36);
  // What the page saw, for the tests to read: refused host requests that nobody awaited, and
  // how each click looked once every listener before this one had run.
  window.__test = {
    id: id,
    unhandled: [],
    clicks: [],
    keys: [],
    wheels: 0,
    after: null
  };
  window.addEventListener("unhandledrejection", function (event) {
    var reason = event.reason;
    window.__test.unhandled.push(reason && reason.message !== undefined ? reason.message : String(reason));
  });
  window.addEventListener("click", function (event) {
    var link = event.target && event.target.closest ? event.target.closest("a") : null;
    window.__test.clicks.push({ id: link ? link.id : "", prevented: event.defaultPrevented });
  });
  window.addEventListener("keydown", function (event) {
    window.__test.keys.push((event.ctrlKey ? "ctrl+" : "") + (event.shiftKey ? "shift+" : "") + event.key);
  });
  window.addEventListener("wheel", function () { window.__test.wheels++; });

  // A request that a starting navigation left hanging is given up after a while.
  function timed(path, options) {
    var controller = new AbortController();
    var timer = setTimeout(function () { controller.abort(); }, 8000);
    options.signal = controller.signal;
    return fetch(path, options).finally(function () { clearTimeout(timer); });
  }
  function post(path, body) {
    return timed(path, { method: "POST", headers: { "content-type": "application/json" },
                         body: JSON.stringify(body) });
  }
  function describe(value) {
    try { return JSON.parse(JSON.stringify(value === undefined ? null : value)); }
    catch (e) { return String(value); }
  }
  var done = 0;
  async function serve() {
    await post("/hello", { page: id, url: location.href, title: document.title,
                           width: innerWidth, ratio: devicePixelRatio });
    for (;;) {
      var response;
      try { response = await timed("/poll?page=" + id, { cache: "no-store" }); }
      catch (e) { await new Promise(function (r) { setTimeout(r, 200); }); continue; }
      if (response.status !== 200) continue;
      var command;
      try { command = await response.json(); } catch (e) { continue; }
      if (command.id <= done) continue;
      done = command.id;
      var result;
      try {
        var value = await (0, eval)("(async function () {" + command.js + "\n})")();
        result = { ok: true, value: describe(value) };
      } catch (e) {
        result = { ok: false, error: String(e && e.message !== undefined ? e.message : e) };
      }
      result.id = command.id;
      result.page = id;
      // A navigation that starts in the page may cancel this request; send it again then.
      for (var attempt = 0; attempt < 50; attempt++) {
        try { await post("/result", result); break; }
        catch (e) { await new Promise(function (r) { setTimeout(r, 100); }); }
      }
      // An action that may leave the page runs once its script's result has been delivered.
      var after = window.__test.after;
      window.__test.after = null;
      if (after) after();
    }
  }
  serve();
})();
</script></body></html>
"""


class Failure(Exception):
    pass


class ServiceState:
    def __init__(self):
        self.lock = threading.Condition()
        self.requests = []  # (port, host, path, cookie)
        self.hellos = []  # dicts posted by pages on load
        self.commands = {}  # page -> list of pending commands
        self.results = {}  # command id -> result
        self.next_command = 1
        self.set_cookie = None  # header value for /select, when set
        self.select_delay = 0  # seconds /select is held before its answer
        self.routes = {}  # path -> handler(request_handler, url) of a test's own answers
        self.headers = []  # (path, headers) of every GET
        self.handshakes = []  # time.monotonic() of every TLS handshake completed

    # ---- called by the test ----
    def wait(self, what, predicate, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                value = predicate()
                if value:
                    return value
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out after {timeout} s waiting for {what}")
                self.lock.wait(min(left, 0.5))

    def wait_hello(self, after=0, timeout=60, what="a page to load"):
        """The first page that said hello after the first `after` ones."""
        return self.wait(what, lambda: self.hellos[after] if len(self.hellos) > after else None,
                         timeout)

    def eval(self, page, js, timeout=30):
        with self.lock:
            command_id = self.next_command
            self.next_command += 1
            self.commands.setdefault(page, []).append({"id": command_id, "js": js})
            self.lock.notify_all()
        result = self.wait(f"page {page} to run: {js[:80]}",
                           lambda: self.results.get(command_id), timeout)
        if not result["ok"]:
            raise Failure(f"script failed in the page: {result['error']}\n{js}")
        return result["value"]

    def requested(self, path_prefix, host=None):
        with self.lock:
            return [r for r in self.requests if r[2].startswith(path_prefix) and
                    (host is None or r[1] == host)]

    # ---- called by the handler ----
    def record(self, port, host, path, cookie):
        with self.lock:
            self.requests.append((port, host, path, cookie))
            self.lock.notify_all()

    def take_command(self, page, timeout):
        """The oldest command of the page that has no result yet. A poll whose answer got
        lost (a navigation cancels the page's fetches) gets the same command again; the page
        runs each command once."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                queue = self.commands.get(page)
                while queue and queue[0]["id"] in self.results:
                    queue.pop(0)
                if queue:
                    return queue[0]
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)


def make_handler(state, port):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def setup(self):
            # The handshake runs here, on the connection's own thread, so a client that
            # connects and says nothing (the program's reachability probe) holds up nobody.
            if isinstance(self.request, ssl.SSLSocket):
                self.request.settimeout(30)
                self.request.do_handshake()
                with state.lock:
                    state.handshakes.append(time.monotonic())
                    state.lock.notify_all()
            super().setup()

        def log_message(self, *args):
            pass

        def reply(self, status, body=b"", content_type="text/plain", headers=()):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Cache-Control", "no-store")
            for name, value in headers:
                self.send_header(name, value)
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        def do_GET(self):
            url = urllib.parse.urlsplit(self.path)
            host = (self.headers.get("Host") or "").split(":")[0]
            state.record(port, host, self.path, self.headers.get("Cookie"))
            with state.lock:
                state.headers.append((url.path, dict(self.headers)))
            if url.path in state.routes:
                state.routes[url.path](self, url)
                return
            if url.path == "/poll":
                page = urllib.parse.parse_qs(url.query).get("page", [""])[0]
                command = state.take_command(page, 5)
                if command is None:
                    self.reply(204)
                else:
                    self.reply(200, json.dumps(command).encode(), "application/json")
                return
            if url.path == "/favicon.ico":
                self.reply(404)
                return
            if url.path.startswith("/quiet"):
                # A page with nothing running in it, for the many windows of the flood.
                body = b"<!doctype html><title>quiet</title><p>quiet</p>"
                self.reply(200, body, "text/html; charset=utf-8")
                return
            if url.path == "/slow":
                # An API call of the page that takes a while: answered after a second.
                time.sleep(1.0)
                self.reply(200, b"slow answer", "text/plain", [("Access-Control-Allow-Origin", "*")])
                return
            headers = []
            if url.path == "/select" and state.select_delay:
                time.sleep(state.select_delay)
            if url.path == "/select" and state.set_cookie:
                headers.append(("Set-Cookie", state.set_cookie))
            body = PAGE % {"title": "", "path": url.path}
            self.reply(200, body.encode(), "text/html; charset=utf-8", headers)

        def do_POST(self):
            url = urllib.parse.urlsplit(self.path)
            length = int(self.headers.get("Content-Length") or 0)
            data = json.loads(self.rfile.read(length) or b"null")
            with state.lock:
                if url.path == "/hello":
                    state.hellos.append(data)
                elif url.path == "/result":
                    state.results[data["id"]] = data
                state.lock.notify_all()
            self.reply(204)

    return Handler


class QuietServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, address, handler, tls_context):
        self.tls_context = tls_context
        super().__init__(address, handler)

    def get_request(self):
        connection, address = self.socket.accept()
        if self.tls_context is not None:
            connection = self.tls_context.wrap_socket(connection, server_side=True,
                                                      do_handshake_on_connect=False)
        return connection, address

    def handle_error(self, request, client_address):
        # Aborted handshakes and closed keep-alive connections are normal here.
        pass


def https_server(state, address, certificate, key):
    """The service's HTTPS on another address too (shares the state); serve_forever it."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    return QuietServer((address, 443), make_handler(state, 443), context)


class TestService:
    """HTTPS on 443 and 8443 and plain HTTP on 80, all on 127.0.0.1, sharing one state."""

    def __init__(self, certificate, key):
        self.state = ServiceState()
        self.servers = []
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        for port, tls in ((443, True), (8443, True), (80, False)):
            server = QuietServer(("127.0.0.1", port), make_handler(self.state, port),
                                 context if tls else None)
            self.servers.append(server)

    def __enter__(self):
        for server in self.servers:
            threading.Thread(target=server.serve_forever, daemon=True).start()
        return self.state

    def __exit__(self, *exc):
        for server in self.servers:
            server.shutdown()
            server.server_close()
        return False
