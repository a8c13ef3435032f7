"""The real program in the real engine against a loopback test service compiled in as its
service host: navigation policy, link clicks, refused host requests, cookies across restarts,
keyboard and wheel input.

Usage: web_e2e.py TOPIC VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  TOPIC: navigation | link-clicks | refusals | cookies | input | launch-failure |
         web-process-death | web-process-crash-loop | frames | popups | popup-flood
Exit status 77 means skipped (no root or no namespaces on this machine).
"""

import json
import os
import signal
import statistics
import sys
import time

from web_session import (SERVICE_HOST, Fail, Page, Program, check, enter_private_namespaces,
                         handled, install_recording_handler, make_certificates, program_env,
                         trust_test_service, wait_for, HANDLED_TYPES)
from test_service import Failure, TestService
from xsession import XSession, scratch_dir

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
        result = self.x.run(["xdotool", "search", "--onlyvisible", "--pid",
                             str(program.process.pid)])
        return sorted(int(w) for w in result.stdout.split())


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
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- the web content process dies ----------------------------------------------------------

CRASH_LOOP_LINE = ("Proses halaman web berhenti 3 kali berturut-turut sebelum halaman selesai "
                   "dimuat ulang; jendela dibiarkan apa adanya\n")
FRAME_PRESENTED = ("await new Promise(function (r) {"
                   " requestAnimationFrame(function () { requestAnimationFrame(r); }); });"
                   "return location.href;")


def web_processes(program):
    """Pids of the program's web content processes (children, or further down the tree when
    the engine starts them through a sandbox)."""
    parents = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        parent = int(stat[stat.rindex(")") + 2:].split()[1])
        parents[int(entry)] = (parent, name)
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


def topic_popup_flood(run):
    options = [o for o in run.env.get("ASAN_OPTIONS", "").split(":") if o]
    run.env["ASAN_OPTIONS"] = ":".join(options + ["quarantine_size_mb=0"])
    program, page = run.start()
    try:
        count = 150
        samples = [("start", program.rss_kib())]
        for round_ in range(2):
            opened = page.eval(js(FLOOD_CASE, count=count,
                                  inside=f"https://{SERVICE_HOST}/quiet"), timeout=300)
            check(opened == count, f"round {round_}: {opened} of {count} windows opened")
            wait_for(f"round {round_}: the pop-ups to close",
                     lambda: len(run.program_windows(program)) == 1, 120)
            check(page.alive(), f"round {round_}: the opener did not survive")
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
}


def run_in_private_session(name, body, vorna, close_helper, output_dir):
    """Runs body(run) in private namespaces against the test service; returns its status."""
    enter_private_namespaces()
    os.makedirs(output_dir, exist_ok=True)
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
                return 1
    print(f"PASS {name} ({time.monotonic() - started:.1f} s)")
    return 0


def main():
    if len(sys.argv) != 5 or sys.argv[1] not in TOPICS:
        print(__doc__)
        return 2
    topic, vorna, close_helper, output_dir = sys.argv[1:]
    return run_in_private_session(topic, TOPICS[topic], vorna, close_helper, output_dir)


if __name__ == "__main__":
    sys.exit(main())
