"""The real program in the real engine against a loopback test service compiled in as its
service host: navigation policy, link clicks, refused host requests, cookies across restarts,
keyboard and wheel input.

Usage: web_e2e.py TOPIC VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  TOPIC: navigation | link-clicks | refusals | cookies | input | launch-failure |
         web-process-death | web-process-crash-loop | frames | popups | popup-flood |
         downloads | download-lifetime | find | browser-keys | busy-page | proxy |
         connect-ahead | second-start-during-check
Exit status 77 means skipped (no root or no namespaces on this machine).
"""

import contextlib
import glob
import json
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import threading
import time
import urllib.parse

from web_session import (SERVICE_HOST, Fail, Page, Program, check, enter_private_namespaces,
                         handled, install_recording_handler, make_certificates, program_env,
                         trust_test_service, wait_for, HANDLED_TYPES)
import test_service
from connect_proxy import ConnectProxy
from test_service import Failure, TestService
from web_session import SUBDOMAINS, bind_over
from xsession import (StartupMessages, XSession, await_end, hex_color, scratch_dir,
                      thread_stacks)

HOME_URL = f"https://{SERVICE_HOST}/select"
REFUSED_OPEN_URL = "Command plugin:opener|open_url not allowed by ACL"

# Page-side helpers put in front of every script a test runs in the page.
HELPERS = r"""
function link(id, href, target) {
  var a = document.createElement("a");
  a.id = id; a.href = href; a.textContent = id;
  if (target) a.target = target;
  document.getElementById("links").appendChild(a);
  return a;
}
function clickWith(element, init) {
  var event = new MouseEvent("click", Object.assign(
      { bubbles: true, cancelable: true, composed: true, button: 0, view: window }, init || {}));
  element.dispatchEvent(event);
  return event.defaultPrevented;
}
async function until(condition, ms) {
  var end = Date.now() + (ms || 15000);
  while (!condition()) {
    if (Date.now() > end) return false;
    await new Promise(function (resolve) { setTimeout(resolve, 25); });
  }
  return true;
}
async function refusal(promise) {
  try { var value = await promise; return { resolved: value === undefined ? null : value }; }
  catch (e) { return { rejected: e && e.message !== undefined ? e.message : String(e) }; }
}
"""


def js(text, **values):
    """A page script with the helpers and JSON-encoded values substituted for {name}."""
    for name, value in values.items():
        text = text.replace("{" + name + "}", json.dumps(value))
    return HELPERS + text


class Run:
    """The namespace, certificates, test service, X display and desktop of one topic."""

    def __init__(self, root, x, service, vorna, close_helper):
        self.root, self.x, self.service = root, x, service
        self.vorna, self.close_helper = vorna, close_helper
        self.env = program_env(x, os.path.join(root, "user"))
        self.handler_log = install_recording_handler(self.env, root)
        self.runs = 0

    def start(self):
        """Starts the program and returns it with the hosted start page it shows."""
        self.runs += 1
        seen = len(self.service.hellos)
        program = Program(self.x, self.vorna, self.env, self.root, f"run{self.runs}")
        try:
            hello = self.service.wait_hello(seen, 90, "the hosted start page to load")
        except Failure as error:
            raise Fail(f"{error}; stderr: {program.stderr()}")
        check(hello["url"] == HOME_URL, f"the window started on {hello['url']}")
        return program, Page(self.service, hello)

    def wait_handled(self, target, timeout=30):
        wait_for(f"the desktop handler to get {target}",
                 lambda: target in handled(self.handler_log), timeout)

    def program_windows(self, program):
        return sorted(self.x.visible_windows("--pid", str(program.process.pid)))


def click_in_page(page, href, target=None):
    page.eval(js("var a = link('go', {href}, {target});"
                 "window.__test.after = function () { a.click(); }; return true;",
                 href=href, target=target))


def place_button(page, case_id, onclick, left=40, top=200):
    """A button at a fixed place of the page; returns its centre in page coordinates."""
    return page.eval(js("var b = document.createElement('button'); b.id = {id};"
                        "b.textContent = {id};"
                        "b.style.cssText = 'position:fixed;width:150px;height:40px;left:' +"
                        "  {left} + 'px;top:' + {top} + 'px';"
                        "b.onclick = new Function({onclick});"
                        "document.body.appendChild(b);"
                        "var r = b.getBoundingClientRect();"
                        "return [r.left + r.width / 2, r.top + r.height / 2];",
                        id=case_id, onclick=onclick, left=left, top=top))


def click_at(run, program, point, keys=()):
    """A real click of the first button at a page position, with modifier keys held."""
    left, top, _, _ = run.x.geometry(program.window)
    run.x.run(["xdotool", "windowactivate", "--sync", str(program.window)])
    argv = ["xdotool", "mousemove", str(int(left + point[0])),
            str(int(top + point[1]))]
    for key in keys:
        argv += ["keydown", key]
    argv += ["click", "1"]
    for key in keys:
        argv += ["keyup", key]
    run.x.run(argv)


def user_click(run, program, page, case_id, onclick):
    click_at(run, program, place_button(page, case_id, onclick))


# ---- navigation ----------------------------------------------------------------------------

def topic_navigation(run):
    program, page = run.start()
    try:
        internal = [
            (f"https://{SERVICE_HOST}/inside/a?q=1#frag", None),
            (f"https://sub.{SERVICE_HOST}/sub-page", None),
            (f"https://deep.sub.{SERVICE_HOST}/deep", None),
            (f"https://{SERVICE_HOST}:8443/explicit-port", None),
            ("https://VORNA-TEST.INTERNAL/Upper/Case", f"https://{SERVICE_HOST}/Upper/Case"),
            (f"http://{SERVICE_HOST}/plain-http", None),
        ]
        for href, expected in internal:
            seen = len(run.service.hellos)
            click_in_page(page, href)
            hello = run.service.wait_hello(seen, 30, f"{href} to load in the window")
            check(hello["url"] == (expected or href), f"{href} loaded as {hello['url']}")
            page = Page(run.service, hello)

        seen = len(run.service.hellos)
        windows = run.program_windows(program)
        external = [
            f"https://evil{SERVICE_HOST}/no-dot-before-the-host",
            "https://other.example/page?x=1&y=%20#frag",
            "http://localhost:8080/",
            "mailto:someone@example.org?subject=Halo",
            "tel:+62-21-555-0100",
            "whatsapp://send?phone=628110000",
            "tg://resolve?domain=vorna_test",
        ]
        for href in external:
            click_in_page(page, href)
            run.wait_handled(href)
            check(page.alive(), f"the page did not stay after a click on {href}")

        # window.open, from a click of the user and from a script alone: another site goes to
        # the desktop and opens nothing; the service host opens a pop-up window of the program.
        opened = {}
        for case_id, target in (("open_outside", "https://other.example/popup-outside"),
                                ("open_inside", f"https://{SERVICE_HOST}/popup-inside")):
            user_click(run, program, page, case_id,
                       "window.__test.opened = window.open(" + json.dumps(target) + ");")
            opened[case_id] = page.eval(js("await until(function () {"
                                           "  return window.__test.opened !== undefined; });"
                                           "var w = window.__test.opened;"
                                           "window.__test.opened = undefined;"
                                           "if (w) (window.__test.popups = window.__test.popups"
                                           "  || []).push(w);"
                                           "return w !== null;"))
        opened["script"] = page.eval(js(
            "var inside = window.open({inside}), outside = window.open({outside});"
            "window.__test.popups.push(inside);"
            "return [inside !== null, outside === null];",
            inside=f"https://{SERVICE_HOST}/popup-inside-script",
            outside="https://other.example/popup-outside-script"))
        check(opened == {"open_outside": False, "open_inside": True, "script": [True, True]},
              f"window.open returned {opened}")
        run.wait_handled("https://other.example/popup-outside-script")
        run.wait_handled("https://other.example/popup-outside")
        wait_for("two pop-up windows", lambda: len(run.program_windows(program)) ==
                 len(windows) + 2, 30)
        run.service.wait("the pop-ups' pages", lambda: len(run.service.hellos) >= seen + 2, 60)
        loaded = sorted(h["url"] for h in run.service.hellos[seen:])
        check(loaded == [f"https://{SERVICE_HOST}/popup-inside",
                         f"https://{SERVICE_HOST}/popup-inside-script"],
              f"the pop-ups loaded {loaded}")
        check(page.alive(), "the page did not stay after window.open")
        check(f"https://{SERVICE_HOST}/popup-inside" not in handled(run.handler_log),
              "the service host went to the desktop handler")
        page.eval("window.__test.popups.forEach(function (w) { w.close(); }); return true;")
        wait_for("the pop-ups to close", lambda: run.program_windows(program) == windows, 30)
        check(program.stderr() == "", f"unexpected standard error: {program.stderr()}")
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- link clicks ---------------------------------------------------------------------------

# id, href, target, event init, expectation:
#   taken      the link-click script prevents the click and sends open_url (refused)
#   left       the script leaves the click alone (nothing prevented, nothing sent)
#   prevented  the page prevented it itself; the script sends nothing
#   new-window the script leaves it; the new-window request reaches the desktop handler
LINK_CASES = [
    ("blank_https", "https://other.example/blank", "_blank", {}, "taken"),
    ("blank_http_service", f"http://{SERVICE_HOST}/blank-inside", "_blank", {}, "taken"),
    ("blank_mailto", "mailto:blank@example.org", "_blank", {}, "taken"),
    ("blank_tel", "tel:+62-1", "_blank", {}, "taken"),
    ("ctrl_https", "https://other.example/ctrl", None, {"ctrlKey": True}, "taken"),
    ("shift_http", "http://other.example/shift", None, {"shiftKey": True}, "taken"),
    ("ctrl_service", f"https://{SERVICE_HOST}/ctrl-inside", None, {"ctrlKey": True}, "taken"),
    ("shift_mailto", "mailto:shift@example.org", None, {"shiftKey": True}, "taken"),
    ("ctrl_tel", "tel:+62-2", None, {"ctrlKey": True}, "taken"),
    ("shadow_blank", "https://other.example/shadow", "_blank", {}, "taken"),
    ("span_in_blank", "https://other.example/span", "_blank", {}, "taken"),
    ("alt_blank", "https://other.example/alt", "_blank", {"altKey": True}, "left"),
    ("meta_blank", "https://other.example/meta", "_blank", {"metaKey": True}, "left"),
    ("alt_ctrl", "https://other.example/alt-ctrl", None, {"altKey": True, "ctrlKey": True},
     "left"),
    ("middle_blank", "https://other.example/middle", "_blank", {"button": 1}, "left"),
    ("right_blank", "https://other.example/right", "_blank", {"button": 2}, "left"),
    ("prevented_blank", "https://other.example/prevented", "_blank", {}, "prevented"),
    ("blank_whatsapp", "whatsapp://send?text=halo", "_blank", {}, "new-window"),
    ("blank_tg", "tg://resolve?domain=vorna", "_blank", {}, "new-window"),
    # A closed shadow tree hides its link from the composed path seen at the window.
    ("closed_shadow_blank", "https://other.example/closed-shadow", "_blank", {}, "new-window"),
]

CLICK_CASE = r"""
var a;
if ({id} === "shadow_blank" || {id} === "closed_shadow_blank") {
  var host = document.createElement("div");
  document.getElementById("links").appendChild(host);
  var root = host.attachShadow({ mode: {id} === "shadow_blank" ? "open" : "closed" });
  a = document.createElement("a");
  a.href = {href}; a.target = {target}; a.textContent = "in a shadow tree";
  root.appendChild(a);
} else {
  a = link({id}, {href}, {target});
}
var clicked = a;
if ({id} === "span_in_blank") {
  clicked = document.createElement("span");
  clicked.textContent = "inner";
  a.appendChild(clicked);
}
if ({id} === "prevented_blank") {
  a.addEventListener("click", function (event) { event.preventDefault(); });
}
if ({real}) {
  var box = {id} === "closed_shadow_blank" ? host : a;
  box.style.cssText = "position:fixed;left:40px;top:260px;width:200px;height:40px;display:block";
  a.style.cssText = "display:block;width:200px;height:40px;background:#ccc";
  var r = a.getBoundingClientRect();
  return { point: [r.left + r.width / 2, r.top + r.height / 2],
           before: window.__test.clicks.length };
}
var before = window.__test.clicks.length;
var prevented = clickWith(clicked, {init});
var seen = window.__test.clicks.slice(before);
return { prevented: prevented, seenByPage: seen.length === 1 ? seen[0].prevented : null };
"""


def topic_link_clicks(run):
    program, page = run.start()
    try:
        windows = run.program_windows(program)
        taken = 0
        for case_id, href, target, init, expectation in LINK_CASES:
            # WebKit opens no new window for a click that is not the user's: the cases whose
            # default action is a new-window request get a real click.
            print("link case", case_id, flush=True)
            real = expectation == "new-window"
            result = page.eval(js(CLICK_CASE, id=case_id, href=href, target=target, init=init,
                                  real=real))
            if real:
                click_at(run, program, result["point"])
                seen = page.eval(js("await until(function () {"
                                    "  return window.__test.clicks.length > {before}; });"
                                    "return window.__test.clicks.slice({before});",
                                    before=result["before"]))
                check(len(seen) == 1, f"{case_id}: the page saw clicks {seen}")
                result = {"prevented": seen[0]["prevented"], "seenByPage": seen[0]["prevented"]}
            should_prevent = expectation in ("taken", "prevented")
            check(result["prevented"] == should_prevent and
                  result["seenByPage"] == should_prevent,
                  f"{case_id}: click {result}, expected prevented={should_prevent}")
            if expectation == "taken":
                taken += 1
            if expectation == "new-window":
                run.wait_handled(href)
            check(page.alive(), f"{case_id}: the page did not stay")

        # Real input, through the window system: a plain click on a "_blank" link and a
        # Ctrl-click on a plain one.
        rects = page.eval(js(
            "var out = {};"
            "[['real_blank', 'https://other.example/real-blank', '_blank'],"
            " ['real_ctrl', 'https://other.example/real-ctrl', null]].forEach(function (c) {"
            "  var a = link(c[0], c[1], c[2]);"
            "  a.style.cssText = 'position:fixed;left:' + (c[2] ? 40 : 240) +"
            "                    'px;top:200px;width:150px;height:40px;background:#ccc';"
            "  var r = a.getBoundingClientRect();"
            "  out[c[0]] = [r.left + r.width / 2, r.top + r.height / 2];"
            "});"
            "return out;"))
        for case_id, keys in (("real_blank", []), ("real_ctrl", ["ctrl"])):
            click_at(run, program, rects[case_id], keys)
            taken += 1
            clicked = page.eval(js("await until(function () { return window.__test.clicks.some("
                                   "function (c) { return c.id === {id}; }); });"
                                   "return window.__test.clicks.filter(function (c) {"
                                   "  return c.id === {id}; });", id=case_id))
            check(clicked and all(c["prevented"] for c in clicked),
                  f"{case_id}: the real click was not taken over: {clicked}")

        # Every taken-over click sent open_url, and each was refused with the same text.
        refusals = page.eval(js("await until(function () {"
                                "  return window.__test.unhandled.length >= {taken}; });"
                                "return window.__test.unhandled;", taken=taken))
        check(refusals == [REFUSED_OPEN_URL] * taken,
              f"expected {taken} refusals of open_url, got {refusals}")

        # A plain external click as a marker: launches are made in order on the main thread,
        # so once it has arrived, any launch of a taken-over link would have arrived too.
        click_in_page(page, "https://other.example/marker")
        run.wait_handled("https://other.example/marker")
        launched = handled(run.handler_log)
        for case_id, href, _, _, expectation in LINK_CASES:
            if expectation in ("taken", "prevented"):
                check(href not in launched, f"{case_id}: {href} reached the desktop handler")
        for href in ("https://other.example/real-blank", "https://other.example/real-ctrl"):
            check(href not in launched, f"{href} reached the desktop handler")
        check(not run.service.requested("/blank-inside") and
              not run.service.requested("/ctrl-inside"), "a taken-over link loaded its page")
        check(run.program_windows(program) == windows, "a click opened a window")
        left_alone = [c[0] for c in LINK_CASES if c[4] == "left" and c[1] in launched]
        print(f"left-alone clicks whose default action reached the desktop: {left_alone}")
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- refusals ------------------------------------------------------------------------------

REFUSAL_CASES = r"""
var ipc = window.__vornaIpc, raw = window.webkit.messageHandlers.vornaIpc;
var big = "plugin:" + "x".repeat(1 << 20) + "|y";
var results = {
  setTitle: await refusal(ipc.invoke("plugin:window|set_title", { title: "Diganti" })),
  openUrl: await refusal(ipc.invoke("plugin:opener|open_url", { url: "https://other.example/ipc" })),
  openPath: await refusal(ipc.invoke("plugin:opener|open_path", { path: "/" })),
  windowState: await refusal(ipc.invoke("plugin:window-state|save_window_state", { flags: 63 })),
  unknownModule: await refusal(ipc.invoke("plugin:nosuch|thing", "not an object")),
  noPrefix: await refusal(ipc.invoke("set_title", { title: "Diganti" })),
  channelData: await refusal(ipc.invoke("__vorna_ipc_fetch_channel_data")),
  rawNumber: await refusal(raw.postMessage(42)),
  rawNumberCommand: await refusal(raw.postMessage({ cmd: 42, args: 7 })),
  rawNoCommand: await refusal(raw.postMessage({ args: {} })),
  rawStringArgs: await refusal(raw.postMessage({ cmd: "plugin:opener|open_url", args: "{\"url\": 1" })),
  stringArgs: await refusal(ipc.invoke("plugin:opener|open_url", "{\"url\": 1"))
};
var huge = await refusal(ipc.invoke(big, { pad: "y".repeat(1 << 20) }));
results.hugeMatches = huge.rejected === "Command " + big + " not allowed by ACL";
results.title = document.title;
return results;
"""


def topic_refusals(run):
    # A sanitizer build holds freed memory back in quarantine, which would look like growth.
    options = [o for o in run.env.get("ASAN_OPTIONS", "").split(":") if o]
    run.env["ASAN_OPTIONS"] = ":".join(options + ["quarantine_size_mb=0"])
    program, page = run.start()
    try:
        got = page.eval(js(REFUSAL_CASES), timeout=60)
        expected = {
            "setTitle": {"rejected": "Command plugin:window|set_title not allowed by ACL"},
            "openUrl": {"rejected": REFUSED_OPEN_URL},
            "openPath": {"rejected": "Command plugin:opener|open_path not allowed by ACL"},
            "windowState": {
                "rejected": "Command plugin:window-state|save_window_state not allowed by ACL"},
            "unknownModule": {"rejected": "Command plugin:nosuch|thing not allowed by ACL"},
            "channelData": {"resolved": None},
            "stringArgs": {"rejected": REFUSED_OPEN_URL},
            "hugeMatches": True,
        }
        for key, value in expected.items():
            check(got[key] == value, f"{key}: got {got[key]}, expected {value}")
        # Without the "plugin:" prefix the wording is the shell's own; it must refuse.
        # Posts that go around the page bridge are refused by the bridge in its own words.
        for key in ("noPrefix", "rawNumber", "rawNumberCommand", "rawNoCommand", "rawStringArgs"):
            check("rejected" in got[key] and got[key]["rejected"],
                  f"{key} was not refused: {got[key]}")
        check(program.title() == "VORNA", f"the window title became {program.title()!r}")
        check("https://other.example/ipc" not in handled(run.handler_log),
              "a refused open_url reached the desktop")
        print("refusal texts:", json.dumps({k: got[k] for k in (
            "noPrefix", "rawNumber", "rawNumberCommand", "rawNoCommand", "rawStringArgs")}))

        # Many hostile requests: all refused, and the host's memory does not grow with them.
        flood = r"""
var ipc = window.__vornaIpc, raw = window.webkit.messageHandlers.vornaIpc;
var pad = "z".repeat(16384);
function hostile(i) {
  switch (i % 8) {
    case 0: return ipc.invoke("plugin:window|set_title", { title: "t" + i });
    case 1: return ipc.invoke("plugin:nosuch|" + i + pad, "not an object");
    case 2: return raw.postMessage(i);
    case 3: return raw.postMessage({ cmd: pad + i, args: [pad] });
    case 4: return raw.postMessage({ cmd: { nested: [i, { deep: [pad] }] }, args: null });
    case 5: return ipc.invoke("plugin:opener|open_url", { url: i });
    case 6: return raw.postMessage({ args: {} });
    default: return ipc.invoke("\ud800\u0000plugin:\u00ff" + i, { w: pad });
  }
}
var refused = 0, resolved = 0;
for (var sent = 0; sent < {count}; ) {
  var batch = [];
  for (var k = 0; k < 250 && sent < {count}; k++, sent++) batch.push(hostile(sent));
  (await Promise.allSettled(batch)).forEach(function (r) {
    if (r.status === "rejected") refused++; else resolved++;
  });
}
return [refused, resolved];
"""
        n = 1000
        samples = [("start", program.rss_kib())]
        for label, count in (("N", n), ("10N", 9 * n), ("20N", 10 * n)):
            refused, resolved = page.eval(js(flood, count=count), timeout=600)
            check(resolved == 0 and refused == count,
                  f"{resolved} of {count} hostile requests were not refused")
            samples.append((label, program.rss_kib()))
        check(page.alive(), "the page did not survive the hostile requests")
        check(program.title() == "VORNA", f"the window title became {program.title()!r}")
        print("host RSS (KiB) after refused requests:",
              ", ".join(f"{label}={value}" for label, value in samples))
        # Every request carries 16 KiB or more; keeping any of them would add hundreds of MiB
        # over the 19000 requests after the first sample. The bound leaves room for allocator
        # noise only.
        growth = samples[-1][1] - samples[1][1]
        check(growth < 32 * 1024, f"the host grew by {growth} KiB over {19 * n} refused requests")
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- cookies and web storage across a restart -----------------------------------------------

def topic_cookies(run):
    run.service.set_cookie = "vorna_session=abc123; Max-Age=86400; Path=/; Secure; HttpOnly"
    program, page = run.start()
    try:
        page.eval("document.cookie = 'script_cookie=xyz; max-age=86400; path=/; secure';"
                  "localStorage.setItem('kept', 'ya'); return true;")
        # Written once the session cookie arrived with a later request, then the program ends.
        page.eval("await fetch('/after-login'); return true;")
        check("vorna_session=abc123" in (run.service.requested("/after-login")[-1][3] or ""),
              "the session cookie was not sent within the first run")
        program.close(run.close_helper)
    finally:
        program.stop()

    data = os.path.join(run.env["XDG_DATA_HOME"], "id.dunvalestudio.vorna")
    check(os.path.isdir(data), f"no web data folder at {data}")
    print("web data folder holds:", sorted(os.listdir(data)))

    run.service.set_cookie = None
    before = len(run.service.requested("/select"))
    program, page = run.start()
    try:
        cookie = run.service.requested("/select")[before][3] or ""
        check("vorna_session=abc123" in cookie and "script_cookie=xyz" in cookie,
              f"after the restart the start page was asked for with cookies {cookie!r}")
        kept = page.eval("return localStorage.getItem('kept');")
        check(kept == "ya", f"web storage after the restart: {kept!r}")
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- keyboard and wheel ----------------------------------------------------------------------

METRICS = ("return { width: innerWidth, height: innerHeight, ratio: devicePixelRatio,"
           " scale: visualViewport ? visualViewport.scale : 1, keys: window.__test.keys,"
           " wheels: window.__test.wheels };")


def topic_input(run):
    program, page = run.start()
    try:
        x = run.x
        windows = run.program_windows(program)
        x.run(["xdotool", "windowactivate", "--sync", str(program.window)])
        left, top, width, height = x.geometry(program.window)
        x.run(["xdotool", "mousemove", str(left + width // 2), str(top + height // 2),
               "click", "1"])
        before = page.eval(METRICS)

        # Input reaches the page at all: a plain key and a plain wheel turn (sent again until
        # they arrive; the window system may still be settling focus and pointer).
        delivered = [False, 0]
        for _ in range(10):
            # Events from the XTEST extension keep their order: the move lands before the wheel.
            x.run(["xdotool", "mousemove", str(left + width // 2),
                   str(top + height // 2), "key", "a", "click", "5"])
            delivered = page.eval("return await (async function () {"
                                  "var end = Date.now() + 1500;"
                                  "while (Date.now() < end && (window.__test.keys.indexOf('a') < 0"
                                  " || window.__test.wheels < 1))"
                                  "  await new Promise(function (r) { setTimeout(r, 25); });"
                                  "return [window.__test.keys.indexOf('a') >= 0,"
                                  " window.__test.wheels]; })();")
            if delivered[0] and delivered[1] >= 1:
                break
            print("plain input not seen yet:", delivered, flush=True)
        check(delivered[0] and delivered[1] >= 1, f"plain input did not reach the page: "
              f"{delivered}")

        for keys in ("ctrl+plus", "ctrl+equal", "ctrl+shift+plus", "ctrl+KP_Add", "ctrl+plus",
                     "ctrl+minus", "ctrl+KP_Subtract", "ctrl+0"):
            x.run(["xdotool", "key", keys])
        x.run(["xdotool", "keydown", "ctrl", "click", "4", "click", "4", "click", "4",
               "keyup", "ctrl"])
        x.run(["xdotool", "keydown", "ctrl", "click", "5", "keyup", "ctrl"])
        for keys in ("F12", "ctrl+shift+i", "ctrl+shift+c", "ctrl+shift+j"):
            x.run(["xdotool", "key", keys])
        # A marker key that comes after all of them.
        x.run(["xdotool", "key", "z"])
        page.eval("return await (async function () { var end = Date.now() + 15000;"
                  "while (Date.now() < end && window.__test.keys.indexOf('z') < 0)"
                  "  await new Promise(function (r) { setTimeout(r, 25); }); })();")
        after = page.eval(METRICS)
        for key in ("width", "height", "ratio", "scale"):
            check(after[key] == before[key],
                  f"{key} changed from {before[key]} to {after[key]}: the page zoomed or "
                  f"developer tools took space")
        check("F12" in after["keys"], f"F12 did not reach the page: {after['keys']}")
        check(run.program_windows(program) == windows,
              f"keys opened windows: {run.program_windows(program)} vs {windows}")
        print("keys the page saw:", after["keys"])
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- a launch that fails -------------------------------------------------------------------

def topic_launch_failure(run):
    # This desktop has no handler for "tg".
    install_recording_handler(run.env, run.root,
                              [t for t in HANDLED_TYPES if t != "x-scheme-handler/tg"])
    program, page = run.start()
    try:
        click_in_page(page, "tg://resolve?domain=vorna_test")
        line = "Gagal membuka tautan di browser: Operation not supported\n"
        wait_for("the failure line on standard error", lambda: line in program.stderr(), 30)
        check(page.alive(), "the page did not stay after a failed launch")
        # A working launch afterwards writes nothing more.
        click_in_page(page, "mailto:after@example.org")
        run.wait_handled("mailto:after@example.org")
        check(program.stderr() == line, f"standard error holds {program.stderr()!r}")
        # The support log has the same line, after the address, cut down to its scheme.
        log = os.path.join(run.env["HOME"], ".local", "state", "id.dunvalestudio.vorna",
                           "vorna.log")
        with open(log) as f:
            texts = [entry[31:] for entry in f.read().splitlines()]
        check(line.rstrip("\n") in texts, f"the support log holds {texts}")
        failed = texts.index(line.rstrip("\n"))
        check(texts[failed - 1:failed + 1] == ["link not opened outside: tg:", line.rstrip("\n")],
              f"the support log holds {texts}")
        check(not [t for t in texts if "vorna_test" in t or "after@" in t],
              "no address beyond its scheme in the log")
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- the web content process dies ----------------------------------------------------------

CRASH_LOOP_LINE = ("Proses halaman web berhenti 3 kali berturut-turut sebelum halaman selesai "
                   "dimuat ulang; jendela dibiarkan apa adanya\n")
FRAME_PRESENTED = ("await new Promise(function (r) {"
                   " requestAnimationFrame(function () { requestAnimationFrame(r); }); });"
                   "return location.href;")


def parent_and_name(pid):
    """A process's parent pid and name, from /proc; None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read()
    except OSError:
        return None
    return int(stat[stat.rindex(")") + 2:].split()[1]), stat[stat.index("(") + 1:stat.rindex(")")]


def web_processes(program):
    """Pids of the program's web content processes (children, or further down the tree when
    the engine starts them through a sandbox)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit() and (known := parent_and_name(int(entry))):
            parents[int(entry)] = known
    found = []
    for pid, (parent, name) in parents.items():
        if not name.startswith("WebKitWebProces"):
            continue
        while parent > 1 and parent != program.process.pid:
            parent = parents.get(parent, (0, ""))[0]
        if parent == program.process.pid:
            found.append(pid)
    return sorted(found)


def family_rss_kib(program):
    """The program's resident memory with that of every process below it."""
    total = 0
    for pid in [program.process.pid] + descendants(program.process.pid):
        try:
            with open(f"/proc/{pid}/status") as status:
                total += next(int(line.split()[1]) for line in status
                              if line.startswith("VmRSS:"))
        except (OSError, StopIteration):
            pass
    return total


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    stat = f.read()
                children.setdefault(int(stat[stat.rindex(")") + 2:].split()[1]), []).append(
                    int(entry))
            except OSError:
                pass
    found, queue = [], [root]
    while queue:
        for child in children.get(queue.pop(), []):
            found.append(child)
            queue.append(child)
    return found


def kill_web_process(run, program):
    """Kills the window's web process; returns the page shown again in a new one and the
    seconds from the kill to its first presented frame."""
    victims = web_processes(program)
    check(victims, "the program has no web process")
    seen = len(run.service.hellos)
    killed_at = time.monotonic()
    for pid in victims:
        os.kill(pid, signal.SIGKILL)
    try:
        hello = run.service.wait_hello(seen, 30, "the page to load again in a new web process")
    except Failure as error:
        raise Fail(f"{error}; stderr: {program.stderr()}")
    page = Page(run.service, hello)
    shown = page.eval(FRAME_PRESENTED)
    repainted = time.monotonic() - killed_at
    check(shown == HOME_URL, f"the window came back on {shown}")
    now = web_processes(program)
    check(now and not set(now) & set(victims), f"no new web process: {victims} -> {now}")
    return page, repainted


def web_process_deaths(run, kills, spacing):
    """The page survives its web process dying `kills` times; returns the measurements."""
    run.service.set_cookie = "vorna_session=abc123; Max-Age=86400; Path=/; Secure; HttpOnly"
    program, page = run.start()
    run.service.set_cookie = None
    try:
        page.eval(FRAME_PRESENTED)
        time.sleep(2)
        rss_before, family_before = program.rss_kib(), family_rss_kib(program)
        repaint = []
        for number in range(kills):
            if number:
                time.sleep(spacing)
            page, seconds = kill_web_process(run, program)
            repaint.append(seconds)
            print(f"kill {number + 1}: painted again after {seconds:.2f} s", flush=True)
        # The login survived: the reloads and the page's own requests carry the cookie.
        page.eval("await fetch('/after-deaths'); return true;")
        cookie = run.service.requested("/after-deaths")[-1][3] or ""
        check("vorna_session=abc123" in cookie, f"the login cookie is gone: {cookie!r}")
        check(CRASH_LOOP_LINE not in program.stderr(),
              "a page that always came back was taken for a crash loop")
        time.sleep(2)
        rss_after, family_after = program.rss_kib(), family_rss_kib(program)
        program.close(run.close_helper)
    finally:
        program.stop()
    return {"repaint_s": repaint, "median_repaint_s": statistics.median(repaint),
            "rss_kib_before": rss_before, "rss_kib_after": rss_after,
            "with_children_kib_before": family_before, "with_children_kib_after": family_after}


def topic_web_process_death(run):
    measured = web_process_deaths(run, kills=5, spacing=25)
    print("measured:", json.dumps(measured))


def topic_web_process_crash_loop(run):
    program, page = run.start()
    try:
        # From now on each load of the page takes long, so its process dies before it is done.
        run.service.select_delay = 6
        victims = []
        asked = len(run.service.requested("/select"))
        for death in range(4):
            current = wait_for("a web process for the reload",
                               lambda: [p for p in web_processes(program) if p not in victims], 30)
            if death:
                # Dies while its reload is under way: the page was asked for, not yet answered.
                wait_for("the reload to ask for the page",
                         lambda: len(run.service.requested("/select")) > asked, 30)
            victims += current
            asked = len(run.service.requested("/select"))
            for pid in current:
                os.kill(pid, signal.SIGKILL)
            if death < 3:
                time.sleep(1)
                check(CRASH_LOOP_LINE not in program.stderr(),
                      f"gave up after {death + 1} deaths")
        wait_for("the crash-loop line", lambda: CRASH_LOOP_LINE in program.stderr(), 15)
        time.sleep(8)
        check(not [p for p in web_processes(program) if p not in victims],
              "the window kept reloading after giving up")
        check(program.stderr().count(CRASH_LOOP_LINE) == 1, f"stderr: {program.stderr()!r}")
        check(program.process.poll() is None, "the program ended")
        run.service.select_delay = 0
        program.close(run.close_helper)
    finally:
        run.service.select_delay = 0
        program.stop()


# ---- frames: only the top frame is judged ---------------------------------------------------

FRAMED = [
    "mailto:framed@example.org",
    "tel:+62-21-555-0199",
    "whatsapp://send?phone=62811000001",
    "tg://resolve?domain=vorna_framed",
]

FRAMES_CASE = r"""
var sources = {framed}.concat(["https://other.example/framed"]);
sources.forEach(function (src) {
  var frame = document.createElement("iframe");
  frame.src = src;
  document.body.appendChild(frame);
});
// Frames sent there later by the page, and a frame that sends itself there by script.
var moved = document.createElement("iframe");
document.body.appendChild(moved);
{framed}.forEach(function (src, i) { setTimeout(function () { moved.src = src; }, 150 * (i + 1)); });
var own = document.createElement("iframe");
own.srcdoc = "<script>location.href = " + JSON.stringify({framed}[2]) + ";<\/script>";
document.body.appendChild(own);
// A frame that asks the host about a link itself: without the top document's key.
var asking = document.createElement("iframe");
asking.srcdoc = "<script>var h = window.webkit && window.webkit.messageHandlers.vornaIpc;" +
    "if (h) { h.postMessage({ link: " + JSON.stringify({framed}[3]) + " }).catch(function () {});" +
    "h.postMessage({ link: " + JSON.stringify({framed}[3]) + ", key: '0', url: 'x' })" +
    ".catch(function () {}); }<\/script>";
document.body.appendChild(asking);
await new Promise(function (resolve) { setTimeout(resolve, 2500); });
return document.querySelectorAll("iframe").length;
"""

SLOW_FETCH_CASE = r"""
var slow = fetch("/slow", { cache: "no-store" }).then(function (r) { return r.text(); },
                                                      function (e) { return "aborted: " + e.message; });
await new Promise(function (resolve) { setTimeout(resolve, 200); });
link("away", {href}).click();
await new Promise(function (resolve) { setTimeout(resolve, 1000); });
var later = fetch("/slow", { cache: "no-store" }).then(function (r) { return r.text(); });
return [await slow, await later];
"""

SCRIPTED_FETCH_CASE = SLOW_FETCH_CASE.replace('link("away", {href}).click();',
                                              "location.href = {href};")


def topic_frames(run):
    program, page = run.start()
    try:
        windows = run.program_windows(program)
        frames = page.eval(js(FRAMES_CASE, framed=FRAMED), timeout=60)
        check(frames == 8, f"the page holds {frames} frames")
        # A top-level link of the same kind does launch; launches come in order on the main
        # thread, so once it arrived, any launch from a frame would have arrived before it.
        marker = "whatsapp://send?phone=62811000099"
        click_in_page(page, marker)
        run.wait_handled(marker)
        launched = handled(run.handler_log)
        check(launched == [marker], f"frames reached the desktop handler: {launched}")
        check(page.alive(), "the top page did not stay")
        check(run.program_windows(program) == windows, "a frame opened a window")

        # A top-level link that leaves the site is judged when it is clicked, before the engine
        # starts a navigation: the page's requests in flight go on, a request made afterwards
        # completes, and a refused address never reaches its server.
        for href in ("http://localhost/refused-top", "https://other.example/while-fetching",
                     "mailto:while-fetching@example.org"):
            before, during = page.eval(js(SLOW_FETCH_CASE, href=href), timeout=60)
            check(before == "slow answer",
                  f"a request in flight when {href} was clicked ended with {before!r}")
            check(during == "slow answer", f"a request made after {href} ended with {during!r}")
            run.wait_handled(href)
            check(page.alive(), f"the page did not stay after {href}")
        check(not run.service.requested("/refused-top", host="localhost"),
              "a refused link's request reached its server")
        # A navigation the page starts by script is judged the same way, at its navigate event
        # (the engine's Navigation API), before the engine starts it.
        scripted = "http://localhost/refused-script"
        before, during = page.eval(js(SCRIPTED_FETCH_CASE, href=scripted), timeout=60)
        check(before == "slow answer" and during == "slow answer",
              f"requests around a scripted navigation ended with {before!r}, {during!r}")
        run.wait_handled(scripted)
        check(page.alive(), "the page did not stay after a refused scripted navigation")
        check(not run.service.requested("/refused-script", host="localhost"),
              "a refused scripted navigation's request reached its server")
        check(program.stderr() == "", f"unexpected standard error: {program.stderr()}")
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- pop-up windows -------------------------------------------------------------------------

def wait_windows(run, program, count):
    return wait_for(f"{count} windows of the program",
                    lambda: len(run.program_windows(program)) == count, 30)


def state_labels(run):
    path = os.path.join(run.env["XDG_CONFIG_HOME"], "id.dunvalestudio.vorna",
                        ".window-state.json")
    with open(path) as state:
        return sorted(json.load(state))


def topic_popups(run):
    program, page = run.start()
    try:
        main = run.program_windows(program)
        check(len(main) == 1, f"the program shows {main} at start")
        popup_url = f"https://{SERVICE_HOST}/popup-page"
        seen = len(run.service.hellos)
        check(page.eval(js("window.__test.popup = window.open({url});"
                           "return window.__test.popup !== null;", url=popup_url)),
              "window.open of the service host returned null")
        hello = run.service.wait_hello(seen, 60, "the pop-up's page")
        check(hello["url"] == popup_url, f"the pop-up loaded {hello['url']}")
        popup = Page(run.service, hello)
        wait_windows(run, program, 2)
        popup_window = (set(run.program_windows(program)) - set(main)).pop()
        width, height = run.x.geometry(popup_window)[2:]
        check((width, height) == (800, 600), f"the pop-up is {width}x{height}")

        got = popup.eval(js("return await refusal(window.__vornaIpc.invoke("
                            "'plugin:window|set_title', { title: 'Diganti' }));"))
        check(got == {"rejected": "Command plugin:window|set_title not allowed by ACL"},
              f"the pop-up's bridge answered {got}")
        popup.eval("document.title = 'Jendela sembulan'; return true;")
        wait_for("the pop-up's title to follow its page", lambda: run.x.run(
            ["xdotool", "getwindowname", str(popup_window)]).stdout.strip() == "Jendela sembulan",
            30)
        check(program.title() == "VORNA", f"the main window's title became {program.title()!r}")
        click_in_page(popup, "https://other.example/from-popup")
        run.wait_handled("https://other.example/from-popup")
        check(popup.alive(), "the pop-up's page did not stay after an external link")
        popup.eval("window.__test.after = function () { window.close(); }; return true;")
        wait_windows(run, program, 1)
        check(page.alive(), "the opener did not stay")

        # An empty pop-up sent elsewhere by its opener: the desktop gets the address and the
        # pop-up shows nothing of it.
        page.eval(js("var w = window.open(); window.__test.blank = w;"
                     "w.location = {target}; return w !== null;",
                     target="https://elsewhere.example/"))
        run.wait_handled("https://elsewhere.example/")
        wait_windows(run, program, 2)
        shown = page.eval("return window.__test.blank.location.href;")
        check(shown == "about:blank", f"the pop-up shows {shown}")
        page.eval("window.__test.blank.close(); return true;")
        wait_windows(run, program, 1)

        # A sized pop-up gets its size; pop-ups close with the main window and are not part of
        # the saved window state.
        page.eval(js("window.open({url}, 'sized', 'width=500,height=400'); return true;",
                     url=popup_url + "?sized"))
        wait_windows(run, program, 2)
        sized = (set(run.program_windows(program)) - set(main)).pop()
        wait_for("the sized pop-up's size",
                 lambda: tuple(run.x.geometry(sized)[2:]) == (500, 400), 30)
        page.eval(js("window.open({url}); return true;", url=popup_url + "?last"))
        wait_windows(run, program, 3)
        program.close(run.close_helper)
        labels = state_labels(run)
        check(labels == ["main"], f"the window state holds {labels}")
        check(program.stderr() == "", f"unexpected standard error: {program.stderr()}")
    finally:
        program.stop()


FLOOD_CASE = r"""
var opened = [];
for (var i = 0; i < {count}; i++) {
  var w = window.open(i % 4 === 3 ? {inside} + "?n=" + i : "");
  if (!w) continue;
  opened.push(w);
  if (i % 4 === 0) w.close();  // closed while it is being made
  else if (i % 4 === 1) w.location = {inside} + "?moved=" + i;
  else if (i % 4 === 2) w.location = "https://elsewhere.example/flood";
}
await new Promise(function (resolve) { setTimeout(resolve, 3000); });
opened.forEach(function (w) { w.close(); });
return opened.length;
"""


def stall_report(run, program):
    """Where the program and its web processes stand when a page stopped answering: their
    states and every thread's stack, kept beside the test's output and returned in short."""
    parts = [f"windows of the program: {len(run.program_windows(program))}"]
    for pid in [program.process.pid] + web_processes(program):
        parts.append(f"== {pid}: {process_state(pid)}\n{thread_stacks(pid)}")
    report = "\n".join(parts)
    artifacts = os.environ.get("VORNA_E2E_ARTIFACTS")
    if artifacts:
        kept = os.path.join(artifacts, f"stall-{int(time.time())}.txt")
        with open(kept, "w") as out:
            out.write(report)
        report = f"(stacks kept in {kept})\n" + report
    return report[:8000]


def topic_popup_flood(run):
    options = [o for o in run.env.get("ASAN_OPTIONS", "").split(":") if o]
    run.env["ASAN_OPTIONS"] = ":".join(options + ["quarantine_size_mb=0"])
    program, page = run.start()
    try:
        count = 150
        samples = [("start", program.rss_kib())]
        for round_ in range(2):
            try:
                opened = page.eval(js(FLOOD_CASE, count=count,
                                      inside=f"https://{SERVICE_HOST}/quiet"), timeout=300)
                check(opened == count, f"round {round_}: {opened} of {count} windows opened")
                wait_for(f"round {round_}: the pop-ups to close",
                         lambda: len(run.program_windows(program)) == 1, 120)
                check(page.alive(), f"round {round_}: the opener did not survive")
            except (Fail, Failure) as error:
                raise Fail(f"{error}\n{stall_report(run, program)}")
            time.sleep(2)
            samples.append((f"round {round_ + 1}", program.rss_kib()))
        check(program.process.poll() is None, "the program ended")
        print("host RSS (KiB) after each round of", count, "pop-ups:",
              ", ".join(f"{label}={value}" for label, value in samples))
        # The first round warms the engine up; what the second one keeps is a leak.
        growth = samples[-1][1] - samples[1][1]
        check(growth < 48 * 1024, f"the host kept {growth} KiB over {count} closed pop-ups")
        program.close(run.close_helper)
    finally:
        program.stop()



# ---- downloads, find bar and browser keys ---------------------------------------------------

class Inspector:
    """What the program's windows show, read through the GTK module the tests load into it."""

    def __init__(self, run):
        module = os.environ.get("VORNA_E2E_GTK_INSPECT")
        check(module and os.path.exists(module), f"no GTK inspection module at {module!r}")
        self.run = run
        self.folder = os.path.join(run.root, "inspect")
        os.makedirs(self.folder, exist_ok=True)
        run.env["GTK_MODULES"] = module
        run.env["VORNA_E2E_GTK_INSPECT_DIR"] = self.folder

    def windows(self):
        """The mapped windows; the program always shows one, so an empty answer (caught while
        the window system had it unmapped for a moment) is asked again."""
        return wait_for("a mapped window of the program", self.dump, 10, 0.05)

    def dump(self):
        reply = os.path.join(self.folder, "reply")
        if os.path.exists(reply):
            os.remove(reply)
        with open(os.path.join(self.folder, "command.tmp"), "w") as out:
            out.write("dump")
        os.rename(os.path.join(self.folder, "command.tmp"), os.path.join(self.folder, "command"))
        wait_for("the program's widgets", lambda: os.path.exists(reply), 30, 0.02)
        with open(reply) as text:
            return json.load(text)

    def widgets(self, kind=None):
        return [w for window in self.windows() for w in window["widgets"]
                if kind is None or w["kind"] == kind]

    def labels(self):
        return [w["text"] for w in self.widgets("label") if w["text"]]

    def buttons(self):
        return [w["text"] for w in self.widgets("button")]

    def wait_label(self, what, predicate, timeout=30):
        """The first label that matches, waited for."""
        try:
            return wait_for(what, lambda: next((text for text in self.labels()
                                                if predicate(text)), None), timeout, 0.1)
        except Fail as error:
            raise Fail(f"{error}; windows: {self.windows()}")

    def click(self, text, near=None):
        """A real click on the shown button with this label (or tooltip); `near` picks, among
        several, the one on the row of the label with that text."""
        def shown():
            widgets = self.widgets()
            buttons = [w for w in widgets if w["kind"] == "button" and w["text"] == text]
            labels = [w for w in widgets if w["kind"] == "label" and w["text"] == near]
            if not buttons or (near is not None and not labels):
                return None
            if near is None:
                return buttons[0]
            return min(buttons, key=lambda b: abs(b["y"] - labels[0]["y"]))
        try:
            # A button just added is shown with the window's next frame.
            button = wait_for(f"the button {text!r}", shown, 10)
        except Fail:
            raise Fail(f"no button {text!r} shown; buttons: {self.buttons()}")
        self.run.x.run(["xdotool", "mousemove", str(button["x"]), str(button["y"]), "click", "1"])


def serve_file(name, body, content_type="application/octet-stream", disposition=True):
    def answer(handler, url):
        handler.send_response(200)
        handler.send_header("Content-Type", content_type)
        if disposition:
            handler.send_header("Content-Disposition", f'attachment; filename="{name}"')
        handler.send_header("Content-Length", str(len(body)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(body)
    return answer


class Trickle:
    """A download that sends its first bytes, then waits for the test: to finish, or to break
    the connection half-way."""

    def __init__(self, name, size, first, known_size=True):
        self.name, self.body, self.first, self.known_size = name, os.urandom(size), first, known_size
        self.release = threading.Event()
        self.outcome = "finish"
        self.started = threading.Event()

    def __call__(self, handler, url):
        handler.send_response(200)
        handler.send_header("Content-Type", "application/octet-stream")
        handler.send_header("Content-Disposition", f'attachment; filename="{self.name}"')
        if self.known_size:
            handler.send_header("Content-Length", str(len(self.body)))
        else:
            handler.send_header("Connection", "close")
        handler.end_headers()
        handler.close_connection = True
        handler.wfile.write(self.body[:self.first])
        handler.wfile.flush()
        self.started.set()
        self.release.wait(120)
        if self.outcome == "finish":
            handler.wfile.write(self.body[self.first:])
            handler.wfile.flush()

    def end(self, outcome="finish"):
        self.outcome = outcome
        self.release.set()


def wait_handled_path(run, path):
    """The desktop's default program got the file (GIO hands a local file over as its path)."""
    def got():
        return [h for h in handled(run.handler_log)
                if (urllib.parse.unquote(h[7:]) if h.startswith("file://") else h).rstrip("/")
                == path]
    try:
        wait_for(f"the desktop handler to get {path}", got, 30)
    except Fail as error:
        raise Fail(f"{error}; it got {handled(run.handler_log)}")


def folder_files(folder):
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def file_bytes(path):
    with open(path, "rb") as data:
        return data.read()


def start_download(page, href, name=None):
    """Clicks a link of the page: a plain one (the response says what it is) or, with a name,
    one with a download attribute."""
    page.eval(js("var a = link('dl' + Math.random(), {href});"
                 "if ({name} !== null) a.download = {name};"
                 "window.__test.after = function () { a.click(); }; return true;",
                 href=href, name=name))


def topic_downloads(run):
    inspector = Inspector(run)
    handlers = HANDLED_TYPES + ("application/pdf", "inode/directory")
    install_recording_handler(run.env, run.root, handlers)
    home = run.env["HOME"]
    folder = os.path.join(home, "Downloads")
    os.makedirs(folder)
    users_file = os.path.join(folder, "laporan.pdf")
    with open(users_file, "wb") as out:
        out.write(b"%PDF-1.4 milik pengguna\n")
    users_stat = os.stat(users_file)
    report = b"%PDF-1.4\n" + os.urandom(40000)
    table = os.urandom(3000)
    service = run.service
    service.routes.update({
        "/files/laporan": serve_file("laporan.pdf", report, "application/pdf"),
        "/files/tabel.xlsx": serve_file("", table, "application/octet-stream", disposition=False),
        "/files/catatan": serve_file("", b"catatan harian\n", "text/plain", disposition=False),
        "/files/data.bin": serve_file("data.bin", b"\x00\x01\x02", "application/octet-stream"),
    })
    umask = os.umask(0)
    os.umask(umask)
    program, page = run.start()
    try:
        # The lost-data case: the user's laporan.pdf stays, the download lands beside it.
        start_download(page, "/files/laporan")
        saved = os.path.join(folder, "laporan (1).pdf")
        wait_for("laporan (1).pdf", lambda: os.path.exists(saved), 30)
        inspector.wait_label("the finished line", lambda t: t == "Unduhan selesai: laporan (1).pdf")
        wait_for("the finished line's buttons", lambda: {"Buka", "Tampilkan di folder"} <=
                 set(inspector.buttons()), 10)
        check("Batal" not in inspector.buttons(), f"the finished line offers {inspector.buttons()}")
        # Buka: the default program of the type gets the file; Tampilkan di folder: without
        # a file manager on the bus, the folder's default program gets the folder.
        inspector.click("Buka")
        wait_handled_path(run, saved)
        inspector.click("Tampilkan di folder")
        wait_handled_path(run, folder)

        check(file_bytes(saved) == report, "laporan (1).pdf does not hold the bytes sent")
        check(file_bytes(users_file) == b"%PDF-1.4 milik pengguna\n" and
              os.stat(users_file).st_mtime_ns == users_stat.st_mtime_ns,
              "the user's own laporan.pdf was touched")
        mode = os.stat(saved).st_mode & 0o7777
        check(mode == 0o644 & ~umask, f"laporan (1).pdf has mode {oct(mode)}")
        check(page.alive(), "the page did not stay after a download")

        # Again, and the other ways a page starts a download: a response the engine cannot
        # show, a link with a download attribute (same origin, blob:, data:). One after the
        # other: a page's next navigation gives up the one before while it is still undecided.
        ways = [
            ("laporan (2).pdf", report, "start_download(page, '/files/laporan')"),
            ("tabel.xlsx", table, "start_download(page, '/files/tabel.xlsx')"),
            ("catatan.txt", b"catatan harian\n", "start_download(page, '/files/catatan', 'catatan.txt')"),
            ("dari blob.txt", b"isi blob", "blob"),
            ("data.txt", b"isi data", "data"),
        ]
        for name, body, how in ways:
            if how == "blob":
                page.eval(js("var a = link('blob', URL.createObjectURL(new Blob(['isi blob'])));"
                             "a.download = 'dari blob.txt'; a.click(); return true;"))
            elif how == "data":
                # A name that tries to leave the folder stays in it.
                page.eval(js("var d = link('data', 'data:text/plain,isi%20data');"
                             "d.download = '../data.txt'; d.click(); return true;"))
            else:
                eval(how)
            path = os.path.join(folder, name)
            try:
                wait_for(name, lambda: os.path.exists(path), 30)
            except Fail as error:
                raise Fail(f"{error}: Downloads holds {folder_files(folder)}")
            check(file_bytes(path) == body, f"{name} holds other bytes")
        # The engine's context menu entry for a link downloads the same way.
        point = page.eval(js("var a = link('menu', '/files/laporan');"
                             "a.style.cssText = 'position:fixed;left:40px;top:300px;"
                             "width:150px;height:30px;display:block;background:#ccc';"
                             "var r = a.getBoundingClientRect();"
                             "return [r.left + r.width / 2, r.top + r.height / 2];"))
        left, top, _, _ = run.x.geometry(program.window)
        run.x.run(["xdotool", "mousemove", str(int(left + point[0])), str(int(top + point[1])),
                   "click", "3"])
        entry = wait_for("the context menu", lambda: next(
            (w for w in inspector.widgets("label") if w["text"] == "Download Linked File"), None), 15)
        run.x.run(["xdotool", "mousemove", str(entry["x"]), str(entry["y"]), "click", "1"])
        menu_saved = os.path.join(folder, "laporan (3).pdf")
        wait_for("laporan (3).pdf from the context menu", lambda: os.path.exists(menu_saved), 30)
        check(file_bytes(menu_saved) == report, "the context menu's download differs")
        check(page.alive(), "the page did not stay after the downloads")

        # Opening a type nobody handles says so on the line.
        start_download(page, "/files/data.bin")
        inspector.wait_label("the data.bin line", lambda t: t == "Unduhan selesai: data.bin")
        inspector.click("Buka", near="Unduhan selesai: data.bin")
        inspector.wait_label("the open failure", lambda t: t == "Tidak dapat membuka data.bin")
        # Closed by the user, the bar takes the lines of ended downloads with it.
        inspector.click("Tutup")
        wait_for("the bar to close", lambda: not inspector.labels(), 30)

        # Running lines: the share, or the bytes so far when the size is unknown; two at once
        # with the same name get two names.
        known = Trickle("lambat.bin", 400000, 100000)
        unknown = Trickle("aliran.bin", 50000, 3000, known_size=False)
        twin = Trickle("lambat.bin", 4000, 1000)
        service.routes.update({"/files/lambat": known, "/files/aliran": unknown,
                               "/files/kembar": twin})
        start_download(page, "/files/lambat")
        inspector.wait_label("the running share",
                             lambda t: t == "Mengunduh lambat.bin\u2026 25 %")
        start_download(page, "/files/aliran")
        inspector.wait_label("the running size",
                             lambda t: t.startswith("Mengunduh aliran.bin\u2026 ") and
                             t.endswith(" KB"))
        start_download(page, "/files/kembar")
        inspector.wait_label("the twin", lambda t: t.startswith("Mengunduh lambat (1).bin\u2026"))
        wait_for("three Batal buttons", lambda: inspector.buttons().count("Batal") == 3, 10)
        print("while downloading, Downloads holds:", folder_files(folder))
        check("lambat.bin.part" in folder_files(folder), f"no .part: {folder_files(folder)}")
        # Batal: the line goes, nothing is left under either name.
        inspector.click("Batal", near="Mengunduh lambat.bin\u2026 25 %")
        wait_for("the cancelled line to go", lambda: not any(
            t.startswith("Mengunduh lambat.bin") for t in inspector.labels()), 30)
        known.end("break")
        twin.end()
        unknown.end()
        wait_for("aliran.bin", lambda: "aliran.bin" in folder_files(folder), 30)
        wait_for("lambat (1).bin", lambda: "lambat (1).bin" in folder_files(folder), 30)
        check(file_bytes(os.path.join(folder, "aliran.bin")) == unknown.body, "aliran.bin differs")
        check(file_bytes(os.path.join(folder, "lambat (1).bin")) == twin.body, "lambat (1).bin differs")

        # A broken connection: "Unduhan gagal", and nothing left.
        broken = Trickle("rusak.bin", 200000, 50000)
        service.routes["/files/rusak"] = broken
        start_download(page, "/files/rusak")
        broken.started.wait(30)
        inspector.wait_label("the running broken one", lambda t: t.startswith("Mengunduh rusak.bin"))
        broken.end("break")
        inspector.wait_label("the failure line",
                             lambda t: t == "Unduhan gagal: rusak.bin \u2014 koneksi terputus")
        time.sleep(1)
        leftovers = [n for n in folder_files(folder) if n.startswith(("lambat.bin", "rusak.bin"))]
        check(not leftovers, f"a failed or cancelled download left {leftovers}")
        check(not [n for n in folder_files(folder) if ".part" in n or ".wkdownload" in n],
              f"temporaries left: {folder_files(folder)}")

        # Closing the bar hides it without cancelling; the download still completes.
        later = Trickle("nanti.bin", 30000, 1000)
        service.routes["/files/nanti"] = later
        start_download(page, "/files/nanti")
        inspector.wait_label("the nanti line", lambda t: t.startswith("Mengunduh nanti.bin"))
        inspector.click("Tutup")
        wait_for("the bar to close", lambda: not any(t.startswith(("Mengunduh", "Unduhan"))
                                                     for t in inspector.labels()), 30)
        later.end()
        wait_for("nanti.bin", lambda: "nanti.bin" in folder_files(folder), 30)
        check(file_bytes(os.path.join(folder, "nanti.bin")) == later.body, "nanti.bin differs")
        # It closes by itself 5 s after the last download ended well.
        inspector.wait_label("the bar to show the end", lambda t: t == "Unduhan selesai: nanti.bin")
        ended = time.monotonic()
        wait_for("the bar to close by itself", lambda: "Unduhan selesai: nanti.bin" not in
                 inspector.labels(), 15)
        waited = time.monotonic() - ended
        check(waited > 3, f"the bar closed {waited:.1f} s after the download ended")

        # A pop-up window downloads the same way, on its own bar.
        seen = len(service.hellos)
        page.eval(js("window.__test.popup = window.open({url}); return true;",
                     url=f"https://{SERVICE_HOST}/popup-downloads"))
        popup = Page(service, service.wait_hello(seen, 60, "the pop-up's page"))
        popup.eval("document.title = 'Sembulan'; return true;")
        start_download(popup, "/files/laporan")
        wait_for("laporan (4).pdf", lambda: os.path.exists(os.path.join(folder, "laporan (4).pdf")), 30)
        wait_for("the pop-up's line", lambda: any(
            w["title"] == "Sembulan" and any(x.get("text") == "Unduhan selesai: laporan (4).pdf"
                                             for x in w["widgets"])
            for w in inspector.windows()), 30)
        check(file_bytes(os.path.join(folder, "laporan (4).pdf")) == report, "the pop-up's file differs")
        popup.eval("window.__test.after = function () { window.close(); }; return true;")

        # A download still running when the program's window closes: asked, "Tutup dan
        # batalkan" ends with 0 and leaves nothing.
        last = Trickle("terakhir.bin", 100000, 20000)
        close_while_downloading(run, program, page, inspector, last)
        inspector.click("Tutup dan batalkan")
        status = await_end(program.process, 60, "closed window", log_path=program.stderr_path)
        check(status == 0, f"exit status {status} after Tutup dan batalkan")
        last.end()
        time.sleep(1)
        left = [n for n in folder_files(folder) if n.startswith("terakhir")]
        check(not left, f"a download cut short by closing the window left {left}")
        print("Downloads holds:", folder_files(folder))
        check(program.stderr() == "", f"unexpected standard error: {program.stderr()}")
    except Fail as error:
        raise Fail(f"{error}\nprogram status {program.process.poll()}, standard error:\n"
                   f"{program.stderr()[-3000:]}")
    finally:
        program.stop()


FIND_PAGE = r"""
document.getElementById("links").innerHTML = "";
var words = ["saham", "SAHAM", "Saham"];
words.forEach(function (w, i) {
  var p = document.createElement("p"); p.id = "p" + (i + 1);
  p.textContent = "Harga " + w + " naik"; document.body.appendChild(p);
});
var many = document.createElement("p"); many.id = "many";
many.textContent = "zq ".repeat(1005); document.body.appendChild(many);
return true;
"""

SELECTED = ("var s = window.getSelection();"
            "return s.rangeCount ? [s.toString(), s.anchorNode.parentElement.id] : null;")


def focus_page(run, program):
    run.x.run(["xdotool", "windowactivate", "--sync", str(program.window)])
    left, top, width, height = run.x.geometry(program.window)
    run.x.run(["xdotool", "mousemove", str(left + width // 2), str(top + height - 40), "click", "1"])


def key(run, *keys):
    run.x.run(["xdotool", "key", "--delay", "60", *keys])


def find_entry(inspector):
    entries = [w for w in inspector.widgets("entry") if w["placeholder"] == "Cari di halaman"]
    return entries[0] if entries else None


def request_close(run, program):
    """The window manager's close, as the user's close button sends it; the program may ask."""
    result = subprocess.run([run.close_helper, str(program.window)], env=program.env,
                            capture_output=True, text=True)
    check(result.returncode == 0, f"close request failed: {result.stderr}")


def close_while_downloading(run, program, page, inspector, trickle):
    """Starts the trickling download, then the user's close: the question comes."""
    route = "/files/" + trickle.name
    run.service.routes[route] = trickle
    start_download(page, route)
    inspector.wait_label(f"the line of {trickle.name}",
                         lambda t: t.startswith(f"Mengunduh {trickle.name}"))
    request_close(run, program)
    inspector.wait_label("the question", lambda t: t == "Unduhan masih berjalan.")


def network_processes(pid):
    """The engine's network processes below the program."""
    found = []
    for child in descendants(pid):
        try:
            with open(f"/proc/{child}/comm") as comm:
                if comm.read().startswith("WebKitNetworkPr"):
                    found.append(child)
        except OSError:
            pass
    return found


def topic_download_lifetime(run):
    inspector = Inspector(run)
    install_recording_handler(run.env, run.root, HANDLED_TYPES + ("inode/directory",))
    folder = os.path.join(run.env["HOME"], "Downloads")
    os.makedirs(folder)
    service = run.service
    temporaries = lambda: [n for n in folder_files(folder) if n.endswith((".part", ".wkdownload"))]

    # A connection that breaks before any response, as long as the test says.
    dropped = {"count": 0, "drop": True}
    def drop_then_serve(handler, url):
        if dropped["drop"]:
            dropped["count"] += 1
            handler.close_connection = True  # closed without a word of answer
            return
        serve_file("putus.txt", b"akhirnya sampai\n")(handler, url)

    export = Trickle("ekspor.bin", 300000, 60000)
    service.routes.update({"/files/ekspor": export, "/files/putus": drop_then_serve})
    program, page = run.start()
    try:
        # An export in a pop-up that its page closes 2 s after the response's headers: the
        # download goes on, its line on the main window's bar, and lands whole.
        page.eval(js("window.__test.popup = window.open({url}); return true;",
                     url=f"https://{SERVICE_HOST}/files/ekspor"))
        check(export.started.wait(60), "the pop-up never asked for the export")
        wait_for("the export's .part", lambda: "ekspor.bin.part" in folder_files(folder), 30)
        time.sleep(2)
        page.eval("window.__test.popup.close(); return true;")
        wait_for("the pop-up to go", lambda: page.eval(
            "return window.__test.popup.closed;") is True, 30)
        export.end()
        saved = os.path.join(folder, "ekspor.bin")
        wait_for("ekspor.bin", lambda: os.path.exists(saved), 60)
        check(file_bytes(saved) == export.body, "ekspor.bin does not hold the bytes sent")
        inspector.wait_label("the export's line on the main window",
                             lambda t: t == "Unduhan selesai: ekspor.bin")

        # A connection dropped before the response: a failure line, and "Coba lagi" fetches
        # the same address again.
        start_download(page, "/files/putus", "putus.txt")
        failure = inspector.wait_label("the failure line",
                                       lambda t: t.startswith("Unduhan gagal: putus"))
        print("the failure line:", failure)
        check(dropped["count"] >= 1, "the service never saw the request")
        dropped["drop"] = False
        inspector.click("Coba lagi")
        retried = os.path.join(folder, "putus.txt")
        wait_for("putus.txt after Coba lagi", lambda: os.path.exists(retried), 60)
        check(file_bytes(retried) == b"akhirnya sampai\n", "putus.txt differs")
        inspector.wait_label("the retried line", lambda t: t == "Unduhan selesai: putus.txt")

        # Ctrl+J brings this run's downloads back after the bar was closed.
        inspector.click("Tutup")
        wait_for("the bar to close", lambda: not any(t.startswith("Unduhan")
                                                     for t in inspector.labels()), 30)
        focus_page(run, program)
        key(run, "ctrl+j")
        inspector.wait_label("ekspor.bin again", lambda t: t == "Unduhan selesai: ekspor.bin")
        inspector.wait_label("putus.txt again", lambda t: t == "Unduhan selesai: putus.txt")
        check({"Buka", "Tampilkan di folder"} <= set(inspector.buttons()),
              f"the lines offer {inspector.buttons()}")

        # The user closes the main window while a download runs: asked; "Tunggu" keeps the
        # window and the download goes to its end.
        waited = Trickle("tunggu.bin", 200000, 40000)
        close_while_downloading(run, program, page, inspector, waited)
        question = next(w for w in inspector.windows() if any(
            x.get("text") == "Unduhan masih berjalan." for x in w["widgets"]))
        check(question["title"] == "VORNA", f"the question is titled {question['title']!r}")
        check(any(x.get("text") == "Jika VORNA ditutup sekarang, unduhan yang belum selesai "
                  "dibatalkan." for x in question["widgets"]), f"the question shows {question}")
        inspector.click("Tunggu")
        wait_for("the question to go", lambda: "Unduhan masih berjalan." not in
                 inspector.labels(), 30)
        check(program.process.poll() is None, "the program ended after Tunggu")
        waited.end()
        wait_for("tunggu.bin", lambda: "tunggu.bin" in folder_files(folder), 60)
        check(file_bytes(os.path.join(folder, "tunggu.bin")) == waited.body, "tunggu.bin differs")
        # Nothing runs any more: the close goes through without asking.
        program.close(run.close_helper)
        # The engine's network library retries a request whose connection closed before any
        # answer and now and then trips its own assertion doing so; that line is the engine's.
        said = re.sub(r"\n?\(process:\d+\): libsoup-CRITICAL \*\*: [\d:.]+: "
                      r"async_send_request_return_result: assertion 'item->task != NULL' failed\n?",
                      "", program.stderr())
        check(said.strip() == "", f"unexpected standard error: {program.stderr()}")

        # SIGTERM during a download: no question, exit 0, the window state saved, and once the
        # network process has gone neither the .part nor the engine's .wkdownload is left.
        program, page = run.start()
        cut = Trickle("sinyal.bin", 300000, 50000)
        service.routes["/files/sinyal"] = cut
        start_download(page, "/files/sinyal")
        wait_for("sinyal.bin.part", lambda: "sinyal.bin.part" in folder_files(folder), 30)
        inspector.wait_label("the signalled line", lambda t: t.startswith("Mengunduh sinyal.bin"))
        engine = network_processes(program.process.pid)
        check(engine, "the program has no network process below it")
        state = os.path.join(run.env["XDG_CONFIG_HOME"], "id.dunvalestudio.vorna",
                             ".window-state.json")
        if os.path.exists(state):
            os.remove(state)
        program.process.send_signal(signal.SIGTERM)
        status = await_end(program.process, 60, "SIGTERM", log_path=program.stderr_path)
        check(status == 0, f"exit status {status} after SIGTERM")
        check(state_labels(run) == ["main"], "the window state was not saved")
        cut.end("break")
        wait_for("the network process to go", lambda: not any(
            os.path.exists(f"/proc/{p}") for p in engine), 60)
        check(not temporaries(), f"SIGTERM left {temporaries()}")
        check(not [n for n in folder_files(folder) if n.startswith("sinyal")],
              f"SIGTERM left {folder_files(folder)}")
        print("Downloads holds:", folder_files(folder))
    except Fail as error:
        raise Fail(f"{error}\nprogram status {program.process.poll()}, standard error:\n"
                   f"{program.stderr()[-3000:]}")
    finally:
        program.stop()


def topic_find(run):
    inspector = Inspector(run)
    program, page = run.start()
    try:
        page.eval(js(FIND_PAGE))
        focus_page(run, program)
        check(find_entry(inspector) is None, "the find bar shows before Ctrl+F")
        key(run, "ctrl+f")
        entry = wait_for("the find bar", lambda: find_entry(inspector), 30)
        check(entry["focus"], "the find entry does not have the focus")
        run.x.run(["xdotool", "type", "--delay", "60", "saham"])
        inspector.wait_label("the count", lambda t: t == "3 hasil")
        def selected():
            return wait_for("a selected match", lambda: (
                lambda s: s if s and s[1] in ("p1", "p2", "p3") else None)(page.eval(SELECTED)), 15)
        first = selected()
        check(first[0].lower() == "saham", f"selected {first}")
        at = int(first[1][1:]) - 1
        for pressed, move in (("Return", 1), ("Return", 1), ("Return", 1), ("shift+Return", -1),
                              ("F3", 1), ("F3", 1), ("shift+F3", -1)):
            at = (at + move) % 3
            where = f"p{at + 1}"
            key(run, pressed)
            got = wait_for(f"the match in {where} after {pressed}", lambda: (
                lambda s: s if s and s[1] == where else None)(page.eval(SELECTED)), 15)
            check(got[0].lower() == "saham", f"selected {got}")
        key(run, "x")
        inspector.wait_label("no match", lambda t: t == "Tidak ditemukan")
        for _ in range(6):
            key(run, "BackSpace")
        run.x.run(["xdotool", "type", "--delay", "60", "zq"])
        inspector.wait_label("more than the maximum", lambda t: t == "lebih dari 1000 hasil")
        key(run, "Escape")
        wait_for("the find bar to close", lambda: find_entry(inspector) is None, 30)
        check("lebih dari 1000 hasil" not in inspector.labels(), "the count stayed")
        # F3 with the bar closed opens it again; its close button closes it.
        focus_page(run, program)
        key(run, "F3")
        wait_for("the find bar again", lambda: find_entry(inspector), 30)
        inspector.click("Tutup")
        wait_for("the find bar to close", lambda: find_entry(inspector) is None, 30)
        # A page that takes Ctrl+F for itself keeps it.
        page.eval("window.addEventListener('keydown', function (e) {"
                  "  if (e.ctrlKey && e.key === 'f') e.preventDefault(); }); return true;")
        focus_page(run, program)
        key(run, "ctrl+f")
        page.eval(js("return await until(function () {"
                     "  return window.__test.keys.filter(function (k) { return k === 'ctrl+f'; })"
                     "    .length >= 2; });"))
        time.sleep(1)
        check(find_entry(inspector) is None, "Ctrl+F opened the find bar over the page's own use")
        check(program.stderr() == "", f"unexpected standard error: {program.stderr()}")
        program.close(run.close_helper)
    finally:
        program.stop()


def print_dialogs(run):
    return run.x.windows_named("^Print$")


def wait_page(run, seen, url, what):
    hello = run.service.wait_hello(seen, 30, what)
    check(hello["url"] == url, f"{what}: the window shows {hello['url']}")
    return Page(run.service, hello)


def wait_history(run, seen, known, url, pressed):
    """The page at `url` after a step through the history: loaded again, or the same document
    back from the engine's back-forward cache."""
    def shown():
        if len(run.service.hellos) > seen:
            return Page(run.service, run.service.hellos[seen])
        try:
            return known if known.eval("return location.href;", timeout=1) == url else None
        except Failure:
            return None
    page = wait_for(f"the page after {pressed}", shown, 30)
    check(page.url == url, f"after {pressed} the window shows {page.url}")
    return page


def reload_headers(run, count):
    return [h for path, h in run.service.headers if path == "/select"][-count:]


def topic_browser_keys(run):
    inspector = Inspector(run)
    attempts = {"n": 0, "fail": True}

    def flaky(handler, url):
        # Answers are lost until the test says: the page fails to load, as when the network
        # drops.
        attempts["n"] += 1
        if attempts["fail"]:
            handler.close_connection = True
            return
        body = test_service.PAGE % {"title": "", "path": url.path}
        handler.reply(200, body.encode(), "text/html; charset=utf-8")

    def slow_page(handler, url):
        time.sleep(6)
        handler.reply(200, b"<!doctype html><title>lambat</title>", "text/html")

    run.service.routes.update({"/flaky": flaky, "/slow-page": slow_page})
    program, page = run.start()
    try:
        # Reloads, before the page: it never sees the keys, even when it prevents them all.
        page.eval("window.addEventListener('keydown', function (e) { e.preventDefault(); });"
                  "return true;")
        for pressed, bypass in (("F5", False), ("ctrl+r", False), ("ctrl+F5", True),
                                ("ctrl+shift+r", True)):
            focus_page(run, program)
            seen = len(run.service.hellos)
            key(run, pressed)
            # Reloaded although the page prevents every key.
            page = wait_page(run, seen, HOME_URL, f"the reload by {pressed}")
            page.eval("window.addEventListener('keydown', function (e) { e.preventDefault(); });"
                      "return true;")
            headers = {k.lower(): v for k, v in reload_headers(run, 1)[0].items()}
            from_network = "no-cache" in headers.get("cache-control", "") or \
                "no-cache" in headers.get("pragma", "")
            check(from_network == bypass, f"{pressed}: the reload asked with {headers}")

        # History: Alt+Left and Alt+Right, and the mouse's back and forward buttons.
        second = f"https://{SERVICE_HOST}/second"
        seen = len(run.service.hellos)
        pages = {HOME_URL: page}
        click_in_page(page, second)
        page = pages[second] = wait_page(run, seen, second, "the second page")
        for pressed, url in (("alt+Left", HOME_URL), ("alt+Right", second),
                             ("button 8", HOME_URL), ("button 9", second)):
            focus_page(run, program)
            seen = len(run.service.hellos)
            if pressed.startswith("button"):
                run.x.run(["xdotool", "click", pressed.split()[1]])
            else:
                key(run, pressed)
            page = pages[url] = wait_history(run, seen, pages[url], url, pressed)

        # A page that failed to load can be reloaded.
        flaky_url = f"https://{SERVICE_HOST}/flaky"
        seen_before_flaky = len(run.service.hellos)
        page.eval(js("window.__test.after = function () { location.href = {u}; }; return true;",
                     u=flaky_url))
        wait_for("the failed load", lambda: attempts["n"] >= 1, 30)
        time.sleep(2)
        check(len(run.service.hellos) == seen_before_flaky, "the failing page loaded")
        attempts["fail"] = False
        focus_page(run, program)
        seen = len(run.service.hellos)
        key(run, "F5")
        page = wait_page(run, seen, flaky_url, "the failed page reloaded")

        # Escape stops a load of the main frame; otherwise it stays the page's.
        page.eval(js("window.__test.after = function () { location.href = '/slow-page'; };"
                     "return true;"))
        wait_for("the slow page's request", lambda: run.service.requested("/slow-page"), 30)
        focus_page(run, program)
        key(run, "Escape")
        time.sleep(7)
        check(page.alive(), "Escape did not stop the load")
        key(run, "Escape")
        page.eval(js("return await until(function () {"
                     "  return window.__test.keys.indexOf('Escape') >= 0; });"))

        # Ctrl+P opens the engine's print dialog, unless the page takes the key.
        focus_page(run, program)
        key(run, "ctrl+p")
        dialog = wait_for("the print dialog", lambda: print_dialogs(run), 30)
        run.x.run(["xdotool", "windowactivate", "--sync", str(dialog[0]), "key", "Escape"])
        wait_for("the print dialog to close", lambda: not print_dialogs(run), 30)
        page.eval("window.addEventListener('keydown', function (e) {"
                  "  if (e.ctrlKey && e.key === 'p') e.preventDefault(); }); return true;")
        focus_page(run, program)
        key(run, "ctrl+p")
        page.eval(js("return await until(function () {"
                     "  return window.__test.keys.indexOf('ctrl+p') >= 0; });"))
        time.sleep(2)
        check(not print_dialogs(run), "Ctrl+P opened the print dialog over the page's own use")
        check(page.alive(), "the page did not stay")
        del inspector
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- a page that does not respond ----------------------------------------------------------

def block_page(page, ms):
    """Keeps the page's main thread busy for ms, from the next turn of its loop on."""
    page.eval(f"setTimeout(function () {{ var end = Date.now() + {ms}; while (Date.now() < end) {{}} }},"
              " 200); return true;")


def questions(run, program):
    """The program's visible windows titled VORNA other than its main window."""
    return [w for w in run.program_windows(program) if w != program.window and
            run.x.run(["xdotool", "getwindowname", str(w)]).stdout.strip() == "VORNA"]


def ask_busy(run, program):
    """Sends the busy page input (the engine notices a hang only while it waits for an answer)
    until the question shows; returns it and the seconds that took."""
    left, top, width, height = run.x.geometry(program.window)
    started = time.monotonic()
    deadline = started + 45
    while time.monotonic() < deadline:
        if time.monotonic() - started < 8:
            run.x.run(["xdotool", "mousemove", str(left + width // 2), str(top + height - 40),
                       "click", "1", "key", "shift"])
        found = questions(run, program)
        if found:
            return found[0], time.monotonic() - started
        time.sleep(0.5)
    raise Fail("no question about the busy page within 45 s")


def raw_state(pid):
    """The kernel's state of a process ("R (running)", "Z (zombie)", ...), or "gone"."""
    try:
        with open(f"/proc/{pid}/status") as status:
            return next(line.split(None, 1)[1].strip() for line in status
                        if line.startswith("State:"))
    except (OSError, StopIteration):
        return "gone"


def parent_chain(pid):
    """The process's parents up to the first one outside the program, with their states."""
    chain = []
    while pid > 1 and len(chain) < 6 and (known := parent_and_name(pid)):
        chain.append(f"{pid} {known[1]} {raw_state(pid)}")
        pid = known[0]
    return " <- ".join(chain)


def process_state(pid):
    """A process's state, where it waits and who its parents are, or None once it is gone.
    A zombie is not gone: it ended, but its parent has not taken note."""
    state = raw_state(pid)
    if state == "gone":
        return None
    details = [parent_chain(pid)]
    for name in ("wchan", "stack"):
        try:
            with open(f"/proc/{pid}/{name}") as text:
                details.append(f"{name}: {text.read().strip()}")
        except OSError:
            pass
    return "; ".join(details)


def wait_ended(pids, timeout, what):
    """Waits for each process to end; returns the seconds each took. One still there after
    timeout is a fault, told with its state and kernel stack."""
    started = time.monotonic()
    took, left = {}, set(pids)
    while left and time.monotonic() - started < timeout:
        for pid in list(left):
            if process_state(pid) is None:
                took[pid] = round(time.monotonic() - started, 2)
                left.discard(pid)
        time.sleep(0.05)
    if left:
        raise Fail(f"{what}: still there after {timeout} s: " +
                   ", ".join(f"{pid} ({process_state(pid)})" for pid in sorted(left)))
    return took


def reload_stuck_page(run, program, seen, victims, press):
    """press() asks for the reload of a page stuck for good; the page comes back in a new web
    process and the stuck one ends. Returns the page."""
    pressed = time.monotonic()
    press()
    try:
        hello = run.service.wait_hello(seen, 30, "the stuck page to load again")
    except Failure as error:
        raise Fail(f"{error}; stderr: {program.stderr()}")
    page = Page(run.service, hello)
    check(page.eval(FRAME_PRESENTED) == HOME_URL, "the page came back")
    shown = time.monotonic() - pressed
    # The engine kills the stuck process; its end may still be under way when the new page
    # shows, more so on a busy machine.
    states = {pid: parent_chain(pid) or "gone" for pid in victims}
    ended = wait_ended(victims, 15, "the stuck web process")
    now = web_processes(program)
    check(now and not set(now) & set(victims), f"no new web process: {victims} -> {now}")
    print(f"shown again {shown:.1f} s after the reload; the stuck process then {states}, "
          f"ended {ended} s later", flush=True)
    check(CRASH_LOOP_LINE not in program.stderr(), "the user's reload was taken for a crash")
    return page


WATCHDOG_LINE = "didn't exit as expected"


def topic_busy_page(run):
    program, page = run.start()
    try:
        page.eval(FRAME_PRESENTED)
        # Busy for a while, then fine again: the question comes, and goes by itself.
        seen = len(run.service.hellos)
        block_page(page, 40000)
        time.sleep(0.5)
        question, after = ask_busy(run, program)
        print(f"asked {after:.1f} s after the first input", flush=True)
        check(after >= 15, f"asked after {after:.1f} s: before 15 s of not responding")
        wait_for("the question to go once the page answers again",
                 lambda: not questions(run, program), 60)
        check(page.eval("return location.href;", timeout=60) == HOME_URL and
              len(run.service.hellos) == seen, "the busy page was kept, not reloaded")

        # Stuck for good: "Tunggu" only puts the question off; it comes again by itself.
        block_page(page, 10 ** 9)
        time.sleep(0.5)
        question, _ = ask_busy(run, program)
        run.x.run(["xdotool", "windowactivate", "--sync", str(question), "key", "alt+t"])
        waited = time.monotonic()
        wait_for("the question to go after Tunggu", lambda: not questions(run, program), 10)
        question = wait_for("the question again", lambda: questions(run, program), 60,
                            interval=0.5)[0]
        again = time.monotonic() - waited
        print(f"asked again {again:.1f} s after Tunggu", flush=True)
        check(again >= 25, f"asked again {again:.1f} s after Tunggu")

        # F5 on the stuck page does what "Muat ulang" does.
        run.x.run(["xdotool", "windowactivate", "--sync", str(question), "key", "alt+t"])
        wait_for("the question to go after Tunggu", lambda: not questions(run, program), 10)
        victims = web_processes(program)
        page = reload_stuck_page(run, program, len(run.service.hellos), victims, lambda: run.x.run(
            ["xdotool", "windowactivate", "--sync", str(program.window), "key", "F5"]))
        check(not questions(run, program), "no question after the reload")

        # "Muat ulang" ends its web process and the page loads again.
        block_page(page, 10 ** 9)
        time.sleep(0.5)
        question, _ = ask_busy(run, program)
        victims = web_processes(program)
        page = reload_stuck_page(run, program, len(run.service.hellos), victims, lambda: run.x.run(
            ["xdotool", "windowactivate", "--sync", str(question), "key", "alt+m"]))
        check(not questions(run, program), "the question is gone")

        # Closed while stuck: the program ends every web process of its own before it ends,
        # none is left to its watchdog (which ends it 10 s after the program, as a crash).
        block_page(page, 10 ** 9)
        time.sleep(1)
        victims = web_processes(program)
        closed = time.monotonic()
        program.close(run.close_helper)
        ended = wait_ended(victims, 15, "the web processes after the program's end")
        print(f"web processes ended {ended} s after the program ended "
              f"({time.monotonic() - closed:.1f} s after the close request)", flush=True)
        time.sleep(1)
        check(WATCHDOG_LINE not in program.stderr(),
              f"a web process was left to its watchdog: {program.stderr()[-2000:]}")
    finally:
        program.stop()


def topic_lost_display_with_stuck_page(run):
    """The X server goes away (the session ends) while the page is stuck for good: the program
    ends with 0 and ends its web processes itself; none is left to its watchdog."""
    program, page = run.start()
    try:
        page.eval(FRAME_PRESENTED)
        block_page(page, 10 ** 9)
        time.sleep(1)
        victims = web_processes(program)
        check(victims, "no web process to watch")
        run.x.processes[0].kill()  # the X server
        status = await_end(program.process, 30, "the lost display", log_path=program.stderr_path)
        check(status == 0, f"ended with {status}: {program.stderr()[-2000:]}")
        ended = wait_ended(victims, 15, "the web processes after the display went")
        print(f"web processes ended {ended} s after the program ended", flush=True)
        time.sleep(1)
        check(WATCHDOG_LINE not in program.stderr(),
              f"a web process was left to its watchdog: {program.stderr()[-2000:]}")
    finally:
        program.stop()


def offline_page_shown(run, program):
    """The built-in offline page is painted in the window: its button's cyan is on the screen."""
    cyan = hex_color("#38d5f7")

    def painted():
        left, top, width, height = run.x.geometry(program.window)
        image = run.x.screenshot(os.path.join(run.root, "offline-check.png"))
        return image.find(cyan, left, top, left + width, top + height, step=2)

    return wait_for("the offline page's cyan button", painted, 60, interval=0.5)


def topic_proxy(run):
    """Where only a proxy reaches the service, the check goes the way the web view goes."""
    # The direct way leads nowhere: the names point at a loopback address where nothing
    # listens. Only the proxy, resolving them itself, reaches the stand-in service.
    hosts = os.path.join(run.root, "hosts-behind-proxy")
    with open(hosts, "w") as out:
        out.write("127.0.0.1 localhost\n")
        for name in (SERVICE_HOST,) + SUBDOMAINS:
            out.write(f"127.0.0.2 {name}\n")
    bind_over(hosts, "/etc/hosts")
    proxy = ConnectProxy({name: "127.0.0.1" for name in (SERVICE_HOST,) + SUBDOMAINS})
    run.env["https_proxy"] = f"http://tester:s3cr3t@127.0.0.1:{proxy.port}"
    try:
        program, page = run.start()  # the hosted start page, not the offline page
        check(f"{SERVICE_HOST}:443" in proxy.asked_for(),
              f"the web view went through the proxy (tunnels: {proxy.asked_for()})")
        check("s3cr3t" not in program.stderr(), "the proxy's password is not printed")
        program.close(run.close_helper)
    finally:
        proxy.close()

    seen = len(run.service.hellos)
    program = Program(run.x, run.vorna, run.env, run.root, "proxy-down")
    try:
        offline_page_shown(run, program)
        check(len(run.service.hellos) == seen, "no hosted page loaded with the proxy down")
        program.close(run.close_helper)
    finally:
        program.stop()


def silent_listener(address):
    """A listener on address:443 whose queue is full: a connection to it gets no answer at
    all (its SYN is dropped), as from a host that has gone silent. Keep the sockets alive."""
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((address, 443))
    listener.listen(0)
    fillers = []
    for _ in range(2):
        filler = socket.socket()
        filler.setblocking(False)
        filler.connect_ex((address, 443))
        fillers.append(filler)
    return [listener] + fillers


def start_second_copy(run, startup_id, after):
    """A second start from a launcher, `after` seconds from now, in the background; returns
    what it came to: its status and when it ended."""
    outcome = {}

    def second():
        time.sleep(after)
        with open(os.path.join(run.root, "second.stderr.txt"), "w") as stderr:
            process = subprocess.Popen([run.vorna], env=dict(run.env, DESKTOP_STARTUP_ID=startup_id),
                                       cwd=run.root, stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            outcome["status"] = process.wait(30)
        except subprocess.TimeoutExpired:
            process.kill()
            outcome["status"] = "still running after 30 s"
        outcome["ended"] = time.monotonic()

    threading.Thread(target=second, daemon=True).start()
    return outcome


# How many of the service host's addresses are silent before the one that answers: the check
# spends its 3 s on each, long enough for the engine to start and connect on a busy machine.
SILENT_ADDRESSES = ("127.0.0.4", "127.0.0.6", "127.0.0.7", "127.0.0.8")


@contextlib.contextmanager
def check_held_on_silent_address(run):
    """The service host's first addresses are silent, the last one reaches the service: the
    check spends 3 s on each silent one, while the engine, trying addresses side by side,
    connects. Yields how long the check is held, in seconds."""
    reachable = "127.0.0.5"
    hosts = os.path.join(run.root, "hosts-silent-first")
    with open(hosts, "w") as out:
        out.write("127.0.0.1 localhost\n")
        for address in SILENT_ADDRESSES + (reachable,):
            out.write(f"{address} {SERVICE_HOST}\n")
        for name in SUBDOMAINS:
            out.write(f"127.0.0.1 {name}\n")
    bind_over(hosts, "/etc/hosts")
    held = [held_socket for address in SILENT_ADDRESSES for held_socket in silent_listener(address)]
    tls = os.path.join(run.root, "tls")
    server = test_service.https_server(run.service, reachable, os.path.join(tls, "server.crt"),
                                       os.path.join(tls, "server.key"))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        yield 3 * len(SILENT_ADDRESSES)
    finally:
        server.shutdown()
        server.server_close()
        for held_socket in held:
            held_socket.close()


def topic_connect_ahead(run):
    """While the check still waits, the engine already connects to the service for the page to
    come; what it loads in the waiting window for that leaves nothing behind."""
    with check_held_on_silent_address(run) as held_s:
        started = time.monotonic()
        program = Program(run.x, run.vorna, run.env, run.root, "connect-ahead")
        shown = time.monotonic() - started
        try:
            hello = run.service.wait_hello(0, 90, "the hosted start page to load")
            check(hello["url"] == HOME_URL, f"the window started on {hello['url']}")
            check(shown >= held_s - 0.5, f"the window waited for the check's {held_s} s on the "
                                         f"silent addresses (shown after {shown:.1f} s)")
            with run.service.lock:
                handshakes = [round(t - started, 1) for t in run.service.handshakes]
            check(handshakes and handshakes[0] < shown - 1,
                  f"the engine connected to the service while the check ran (connections at "
                  f"{handshakes} s, window shown after {shown:.1f} s)")
            print(f"the engine connected at {handshakes[0]} s; the window showed after "
                  f"{shown:.1f} s", flush=True)
            page = Page(run.service, hello)
            check(page.eval("return history.length;") == 1,
                  "the start page is the first entry of the window's history")
            check(handled(run.handler_log) == [], f"nothing went to the desktop: "
                                                  f"{handled(run.handler_log)}")
            program.close(run.close_helper)
        finally:
            program.stop()


def topic_second_start_during_check(run):
    """A second start from a launcher while the check still waits is not lost: it hands off
    and ends with 0, the window comes forward once it shows, and the second launch's busy
    cursor ends."""
    with check_held_on_silent_address(run):
        messages = StartupMessages(run.x, os.environ["VORNA_E2E_WATCH_STARTUP"])
        second_id = f"vorna-e2e-during-check-{os.getpid()}_TIME{messages.server_time}"
        try:
            started = time.monotonic()
            second = start_second_copy(run, second_id, 1.5)
            program = Program(run.x, run.vorna, run.env, run.root, "first")
            shown = time.monotonic() - started
            try:
                wait_for("the second start to end", lambda: "status" in second, 35)
                check(second["status"] == 0, f"the second start ended with {second['status']}")
                check(second["ended"] - started < shown,
                      f"the second start ended {second['ended'] - started:.1f} s after the "
                      f"first began, after its window showed ({shown:.1f} s): not during the "
                      "check")
                wait_for("the second launch's notification to end",
                         lambda: messages.removed(second_id), 15)
                wait_for("the window to be the active one", lambda: run.x.run(
                    ["xdotool", "getactivewindow"]).stdout.strip() == str(program.window), 10)
                check(run.x.windows_named("^VORNA$") == [program.window], "more than one window")
                print(f"second start ended {second['ended'] - started:.1f} s after the first "
                      f"began; the window showed after {shown:.1f} s", flush=True)
                program.close(run.close_helper)
            finally:
                program.stop()
        finally:
            messages.stop()


TOPICS = {
    "web-process-death": topic_web_process_death,
    "web-process-crash-loop": topic_web_process_crash_loop,
    "navigation": topic_navigation,
    "link-clicks": topic_link_clicks,
    "refusals": topic_refusals,
    "cookies": topic_cookies,
    "input": topic_input,
    "launch-failure": topic_launch_failure,
    "frames": topic_frames,
    "popups": topic_popups,
    "popup-flood": topic_popup_flood,
    "downloads": topic_downloads,
    "download-lifetime": topic_download_lifetime,
    "find": topic_find,
    "browser-keys": topic_browser_keys,
    "busy-page": topic_busy_page,
    "lost-display-with-stuck-page": topic_lost_display_with_stuck_page,
    "proxy": topic_proxy,
    "connect-ahead": topic_connect_ahead,
    "second-start-during-check": topic_second_start_during_check,
}


def run_in_private_session(name, body, vorna, close_helper, output_dir):
    """Runs body(run) in private namespaces against the test service; returns its status."""
    enter_private_namespaces()
    os.makedirs(output_dir, exist_ok=True)
    os.environ["VORNA_E2E_ARTIFACTS"] = output_dir  # where a program that does not end leaves its stacks
    started = time.monotonic()
    with scratch_dir("vorna-e2e-web-") as root:
        certificate, key = make_certificates(os.path.join(root, "tls"))
        trust_test_service(os.path.join(root, "tls"))
        with TestService(certificate, key) as service, XSession(1920, 1080) as x:
            run = Run(root, x, service, vorna, close_helper)
            try:
                body(run)
            except (Fail, Failure) as error:
                shot = os.path.join(output_dir, f"{name}.png")
                x.run(["import", "-window", "root", shot])
                print(f"FAIL: {error}\n(screenshot: {shot})")
                print("last requests seen by the service:",
                      [r[:3] for r in service.requests[-8:]])
                # A page that said hello again was loaded anew (a reload, a new page process).
                print("pages that said hello:", [h.get("url") for h in service.hellos])
                for log in sorted(glob.glob(os.path.join(root, "*.stderr.txt"))):
                    with open(log, errors="replace") as text:
                        tail = text.read().splitlines()[-15:]
                    print(f"standard error of {os.path.basename(log)} (last lines):", *tail,
                          sep="\n  ")
                return 1
    print(f"PASS {name} ({time.monotonic() - started:.1f} s)")
    return 0


def run_topic(topics, usage):
    """The command line of a topic script: TOPIC VORNA CLOSE_HELPER OUTPUT_DIR."""
    if len(sys.argv) != 5 or sys.argv[1] not in topics:
        print(usage)
        return 2
    topic, vorna, close_helper, output_dir = sys.argv[1:]
    return run_in_private_session(topic, topics[topic], vorna, close_helper, output_dir)


def main():
    return run_topic(TOPICS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
