"""The GTK platform of the shell in a real window under Xvfb + openbox, in a network namespace
of its own with only loopback: the page bridge, the internal scheme, the navigation and
new-window hooks (top-level only), window operations and events.

Usage: gtk_shell_test.py PROBE_APP OUTPUT_DIR SCALE
  SCALE is GDK's window scale (GDK_SCALE): sizes and positions cross the shell in physical
  pixels, so the same physical requests must give the same physical results at 1 and 2.
"""

import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from xsession import Fail, XSession, fresh_home, scratch_dir, stop  # noqa: E402

PORT = 8765

# The test site: files, and "/to-internal", which the server redirects to the internal origin
# (whose answer takes 1.5 s).
SITE_SERVER = r"""
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def do_GET(self):
        if self.path.startswith("/to-internal"):
            self.send_response(302)
            self.send_header("Location", "vorna://localhost/slow")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        super().do_GET()
handler = functools.partial(Handler, directory=sys.argv[2])
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), handler).serve_forever()
"""


def in_private_network():
    """Re-runs this script in a new network namespace with loopback up, when allowed."""
    if os.environ.get("VORNA_E2E_NETNS") == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        return None
    probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
    if probe.returncode != 0:
        return None  # not allowed here: run in the host's network
    env = dict(os.environ, VORNA_E2E_NETNS="1")
    return subprocess.run(["unshare", "-n", "--", sys.executable] + sys.argv, env=env).returncode


class Lines:
    """The probe's standard output, line by line, with waiting."""

    def __init__(self, stream, log_path):
        self.seen = []
        self.queue = queue.Queue()
        self.log = open(log_path, "w")
        threading.Thread(target=self.pump, args=(stream,), daemon=True).start()

    def pump(self, stream):
        for line in stream:
            self.log.write(line)
            self.log.flush()
            self.queue.put(line.rstrip("\n"))
        self.queue.put(None)

    def wait(self, predicate, what, timeout=60):
        for line in self.seen:
            if predicate(line):
                return line
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.queue.get(timeout=max(deadline - time.monotonic(), 0.01))
            except queue.Empty:
                raise Fail(f"timed out waiting for {what}; saw: {self.seen[-15:]}")
            if line is None:
                raise Fail(f"the probe ended before {what}; saw: {self.seen[-15:]}")
            self.seen.append(line)
            if predicate(line):
                return line

    def drain(self):
        """Takes in every line printed so far."""
        while True:
            try:
                line = self.queue.get_nowait()
            except queue.Empty:
                return
            if line is None:
                return
            self.seen.append(line)

    def count(self, prefix):
        return sum(1 for line in self.seen if line == prefix)


def expect(condition, message):
    if not condition:
        raise Fail(message)


def run(probe_app, output_dir, scale):
    web = f"http://127.0.0.1:{PORT}"
    with scratch_dir("vorna-e2e-shell-") as root, XSession(1920 * scale, 1080 * scale) as x:
        site = os.path.join(root, "site")
        os.makedirs(site)
        with open(os.path.join(site, "in-a-frame.html"), "w") as f:
            f.write("<!doctype html><p>third-party frame</p><script>"
                    "window.webkit.messageHandlers.vornaIpc.postMessage("
                    "{ cmd: 'plugin:probe|report', args: { phase: 'from-frame' } }).then("
                    "() => parent.postMessage('resolved', '*'),"
                    " (e) => parent.postMessage(e.message, '*'));</script>")
        with open(os.path.join(site, "refuse-me.html"), "w") as f:
            f.write("<!doctype html><p>must not show</p>")
        # The server redirects ".../hop" to ".../hop/", which the handler refuses.
        os.makedirs(os.path.join(site, "hop"))
        with open(os.path.join(site, "hop", "index.html"), "w") as f:
            f.write("<!doctype html><p>must not show either</p>")
        with open(os.path.join(site, "allowed.html"), "w") as f:
            f.write("<!doctype html><script>window.__vornaIpc.invoke('plugin:probe|report',"
                    " { phase: 'allowed-loaded', url: location.href })"
                    ".then(() => { location.href = 'race.html'; });</script>")
        # A web page that sends the view to the internal origin (by a redirect of its server;
        # the answer takes 1.5 s) and asks the host all the while: the requests are still the
        # web page's, though the view's address is the internal page's from the redirect on.
        # (The engine runs few of the page's timers once its navigation is under way, so the
        # page also asks once at once.)
        with open(os.path.join(site, "race.html"), "w") as f:
            f.write("<!doctype html><script>"
                    "const ask = () => window.__vornaIpc.invoke('plugin:probe|report',"
                    " { phase: 'race' });"
                    "location.href = 'to-internal'; ask(); setInterval(ask, 10);</script>")
        server_log = os.path.join(output_dir, "server.txt")
        server = subprocess.Popen([sys.executable, "-c", SITE_SERVER, str(PORT), site],
                                  stdout=subprocess.DEVNULL, stderr=open(server_log, "w"))
        env = x.env(fresh_home(os.path.join(root, "home")))
        env["GDK_SCALE"] = str(scale)
        app = subprocess.Popen([probe_app, web], env=env, stdout=subprocess.PIPE,
                               stderr=open(os.path.join(output_dir, "stderr.txt"), "w"),
                               text=True)
        lines = Lines(app.stdout, os.path.join(output_dir, "stdout.txt"))
        try:
            check_page(lines, web)
            with open(server_log) as log:
                expect("GET /in-a-frame.html" in log.read(),
                       "the sub-frame was never loaded, so its absence from the handler proves nothing")
            check_clicks_and_window(lines, x, web, scale, app.pid)
        finally:
            stop(app)
            stop(server)


def check_page(lines, web):
    first = lines.wait(lambda l: l.startswith("NAVIGATION "), "the first navigation")
    expect(first == "NAVIGATION vorna://localhost/",
           f"the start URL did not pass the navigation handler first: {first}")

    report = json.loads(lines.wait(lambda l: l.startswith("REPORT {"), "the page's report")[7:])
    expect(report["listed"] is False, "window.__vornaIpc is enumerable")
    expect(report["locked"] is True, "window.__vornaIpc is writable or configurable")
    expect(report["kept"] is True, "the page could remove or replace window.__vornaIpc")
    expect(report["refused"] == "Command plugin:window|set_title not allowed by ACL",
           f"a refused request did not reject with the refusal text: {report['refused']!r}")
    expect(report["number"] == "Command 42 not allowed by ACL",
           f"a numeric command was not named by its JSON text: {report['number']!r}")
    expect(report["echo"] == {"list": [1, "two", None], "n": 3.5},
           f"arguments or reply did not round-trip as JSON: {report['echo']!r}")
    expect(report["direct"] == "invalid request",
           f"a message posted around the bridge was not refused: {report['direct']!r}")
    expect(report["frame"] == "invalid request",
           f"a sub-frame's message was not refused: {report['frame']!r}")
    expect(not [l for l in lines.seen if "from-frame" in l], "a sub-frame reached a command")
    expect((report["status"], report["reason"]) == (418, "I'm a teapot"),
           f"internal scheme status/reason lost: {report['status']} {report['reason']!r}")
    expect(report["header"] == "short and stout" and report["body"] == "tip me over",
           f"internal scheme header/body lost: {report['header']!r} {report['body']!r}")
    origin = lines.wait(lambda l: l.startswith("REPORT-FROM "), "the report's origin")
    expect(origin == "REPORT-FROM vorna://localhost/ internal", f"wrong page origin: {origin}")

    done = json.loads(lines.wait(lambda l: "navigations-done" in l, "the refused navigations")[7:])
    expect(done["url"] == "vorna://localhost/",
           f"a refused navigation replaced the page: now {done['url']}")
    for url in ("mailto:someone@example.invalid", f"{web}/refuse-me.html",
                "https://external.invalid/page", f"{web}/hop/"):
        expect(lines.count(f"NAVIGATION {url}") == 1,
               f"top-level navigation to {url} reached the handler "
               f"{lines.count(f'NAVIGATION {url}')} times, expected once")
    # The redirect's target is judged on its own; the first hop may already be past when the
    # engine reports the load, so it is asked at most once.
    expect(lines.count(f"NAVIGATION {web}/hop") <= 1, "the redirecting URL was asked twice")
    frame = [l for l in lines.seen if "in-a-frame" in l]
    expect(not frame, f"a sub-frame load reached the navigation handler: {frame}")


def program_windows(x, pid):
    return x.visible_windows("--pid", str(pid))


def wait_windows(x, pid, count):
    deadline = time.monotonic() + 30
    while len(program_windows(x, pid)) != count and time.monotonic() < deadline:
        time.sleep(0.2)
    expect(len(program_windows(x, pid)) == count,
           f"expected {count} windows of the program, found {program_windows(x, pid)}")


def check_clicks_and_window(lines, x, web, scale, pid):
    window = x.windows_named("^GTK shell probe$")
    expect(len(window) == 1, f"expected one probe window, found {len(window)}")
    window = window[0]
    left, top, width, height = x.geometry(window)
    expect((width, height) == (800 * scale, 600 * scale),
           f"inner size {width}x{height} on the screen, expected 800x600 logical at scale {scale}")
    x.run(["xdotool", "windowactivate", "--sync", str(window)])

    # A user click that calls window.open, then a "_blank" link: each asks the new-window
    # handler exactly once, and each allowed one opens a pop-up window of the program.
    x.run(["xdotool", "mousemove", str(left + width // 2), str(top + height // 5), "click", "1"])
    lines.wait(lambda l: l == "NEW-WINDOW https://popup.invalid/opened", "window.open")
    wait_windows(x, pid, 2)
    # The pop-up, centred on the same monitor, covers the main window.
    x.run(["xdotool", "windowactivate", "--sync", str(window)])
    x.run(["xdotool", "mousemove", str(left + width // 2), str(top + 4 * height // 5), "click", "1"])
    lines.wait(lambda l: l == "NEW-WINDOW https://blank.invalid/target", "the _blank link")
    time.sleep(1.0)
    expect(lines.count("NEW-WINDOW https://blank.invalid/target") == 1,
           "the _blank link asked the new-window handler twice")
    expect(lines.count("NEW-WINDOW https://popup.invalid/opened") == 1,
           "window.open asked the new-window handler more than once")
    # Both targets are refused in the pop-ups (".invalid"), which stay empty and untitled.
    for url in ("https://popup.invalid/opened", "https://blank.invalid/target"):
        lines.wait(lambda l, url=url: l == f"NAVIGATION {url}", f"the pop-up's navigation to {url}")
    expect(len(x.windows_named("^GTK shell probe$")) == 1, "a pop-up took the main window's title")
    wait_windows(x, pid, 3)
    x.run(["xdotool", "windowactivate", "--sync", str(window)])

    x.run(["xdotool", "key", "o"])
    monitor = lines.wait(lambda l: l.startswith("MONITOR "), "the monitor list")
    expect(monitor == f"MONITOR 0,0 {1920 * scale}x{1080 * scale} {scale}.000000",
           f"monitor not in physical pixels: {monitor}")
    first_inner = lines.wait(lambda l: l.startswith("INNER "), "the first size")
    expect(first_inner == f"INNER {800 * scale}x{600 * scale}", f"first size: {first_inner}")
    expect(lines.wait(lambda l: l.startswith("TITLE "), "the title") == "TITLE GTK shell probe",
           "title")
    time.sleep(1.5)  # the window manager applies the new size and position
    x.run(["xdotool", "key", "q"])
    inner = lines.wait(lambda l: l.startswith("INNER ") and l != first_inner, "new size")
    expect(inner == "INNER 1000x700", f"set_inner_size did not apply: {inner}")
    outer = lines.wait(lambda l: l.startswith("OUTER "), "position")
    expect(outer == "OUTER 100,120", f"set_outer_position did not apply: {outer}")
    events = [l for l in lines.seen if l.startswith("EVENT ")]
    expect("EVENT resized 1000x700" in events, f"no Resized event for the new size: {events}")
    expect("EVENT moved 100,120" in events, f"no Moved event for the new position: {events}")
    repeated = [e for i, e in enumerate(events) if i > 0 and events[i - 1] == e]
    expect(not repeated, f"repeated window events: {repeated}")

    # An allowed web navigation loads, and its page gets the bridge too.
    x.run(["xdotool", "key", "a"])
    loaded = json.loads(lines.wait(lambda l: "allowed-loaded" in l, "the allowed page")[7:])
    expect(loaded["url"] == f"{web}/allowed.html", f"allowed page: {loaded}")
    origin = lines.wait(lambda l: l.startswith("REPORT-FROM http"), "the allowed page's origin")
    expect(origin == f"REPORT-FROM {web}/allowed.html external", f"wrong origin: {origin}")
    lines.wait(lambda l: "\"race\"" in l, "the requests sent during the navigation")
    lines.wait(lambda l: l == "NAVIGATION vorna://localhost/slow", "the internal page's arrival")
    time.sleep(1.0)  # the requests the web page sent until it went are answered
    lines.drain()
    origins = [lines.seen[i + 1] for i, l in enumerate(lines.seen[:-1]) if "\"race\"" in l]
    expect(origins and set(origins) == {f"REPORT-FROM {web}/race.html external"},
           f"requests of the web page were attributed to the page being loaded: {set(origins)}")
    print(f"requests sent during the navigation: {len(origins)}")

    close_helper = os.environ["VORNA_CLOSE_HELPER"]
    subprocess.run([close_helper, str(window)], env=x.env(os.environ), check=True)
    lines.wait(lambda l: l == "EVENT close-requested", "CloseRequested")
    lines.wait(lambda l: l == "EVENT destroyed", "Destroyed")
    # The pop-ups close with the main window, so the loop ends.
    lines.wait(lambda l: l == "EXIT 0", "the loop ending with status 0 after the last window")


def main():
    status = in_private_network()
    if status is not None:
        return status
    probe_app, output_dir, scale = sys.argv[1], sys.argv[2], int(sys.argv[3])
    os.makedirs(output_dir, exist_ok=True)
    try:
        run(probe_app, output_dir, scale)
    except Fail as failure:
        print(f"FAIL: {failure}")
        return 1
    print("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())
