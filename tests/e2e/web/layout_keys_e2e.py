"""The browser keys with a non-Latin layout, and the find bar over page changes, in the real
program and engine (run like web_e2e.py, whose session it uses).

Usage: layout_keys_e2e.py TOPIC VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  TOPIC: keys-any-layout | find-bar-follows-page
Exit status 77 means skipped (no root or no namespaces on this machine).
"""

import os
import sys
import threading
import time

import test_service
from web_e2e import (HOME_URL, FIND_PAGE, Inspector, find_entry, focus_page, js, key, run_topic,
                     serve_file, start_download, wait_page)
from web_session import SERVICE_HOST, Fail, check, wait_for
from xkeyboard import XKeyboard

CYRILLIC_F = "\u0430"  # the key that is "f" in the US layout
CYRILLIC_R = "\u043a"  # and "r"
DOWNLOADED = "Unduhan selesai: catatan.txt"


def page_keys(page):
    return page.eval("return window.__test.keys;")


def wait_page_key(page, wanted, what):
    """Waits for the page to have seen the key `wanted` (its KeyboardEvent.key, with the
    modifiers as the test page writes them)."""
    try:
        return wait_for(what, lambda: wanted in page_keys(page), 15, 0.1)
    except Fail:
        raise Fail(f"{what}: the page saw {page_keys(page)}")


def keys_in_layout(run, program, page, inspector, keyboard, layout, group):
    """With `layout` set and the group `group` (Russian) locked: the keys send Cyrillic values,
    and Ctrl+F, Escape, Ctrl+J and Ctrl+R still do their work."""
    run.x.run(["setxkbmap", "-layout", layout], check=True)
    keyboard.lock_group(group)
    what = f"{layout} with the Russian group locked"
    focus_page(run, program)
    # The physical F and R keys give Cyrillic letters to the page.
    keyboard.press("f")
    wait_page_key(page, CYRILLIC_F, f"{what}: the F key as a Cyrillic letter")
    keyboard.press("r")
    wait_page_key(page, CYRILLIC_R, f"{what}: the R key as a Cyrillic letter")

    # Ctrl+F: the page sees the Cyrillic value, and the find bar opens all the same.
    check(find_entry(inspector) is None, f"{what}: the find bar shows before Ctrl+F")
    keyboard.press("Control_L", "f")
    wait_page_key(page, "ctrl+" + CYRILLIC_F, f"{what}: Ctrl+F in the page")
    entry = wait_for(f"{what}: the find bar", lambda: find_entry(inspector), 30)
    check(entry["focus"], f"{what}: the find entry does not have the focus")

    # Escape from the page closes the bar.
    focus_page(run, program)
    keyboard.press("Escape")
    wait_page_key(page, "Escape", f"{what}: Escape in the page")
    wait_for(f"{what}: the find bar to close", lambda: find_entry(inspector) is None, 30)

    # Ctrl+J brings the download bar back with this run's download.
    focus_page(run, program)
    keyboard.press("Control_L", "j")
    inspector.wait_label(f"{what}: the download bar by Ctrl+J", lambda t: t == DOWNLOADED)
    close_download_bar(inspector)

    # Ctrl+R reloads.
    focus_page(run, program)
    seen = len(run.service.hellos)
    keyboard.press("Control_L", "r")
    return wait_page(run, seen, HOME_URL, f"{what}: the reload by Ctrl+R")


def close_download_bar(inspector):
    inspector.click("Tutup")
    wait_for("the download bar to close", lambda: DOWNLOADED not in inspector.labels(), 30)


def topic_keys_any_layout(run):
    inspector = Inspector(run)
    os.makedirs(os.path.join(run.env["HOME"], "Downloads"))
    run.service.routes["/files/catatan"] = serve_file("catatan.txt", b"catatan harian\n")
    program, page = run.start()
    keyboard = XKeyboard(run.x.display)
    try:
        # A download of this run, for Ctrl+J to show again.
        start_download(page, "/files/catatan")
        inspector.wait_label("the finished download", lambda t: t == DOWNLOADED)
        close_download_bar(inspector)
        for layout, group in (("us,ru", 1), ("ru,us", 0)):
            page = keys_in_layout(run, program, page, inspector, keyboard, layout, group)
        # Back on a Latin layout the keys are as they were.
        run.x.run(["setxkbmap", "-layout", "us"], check=True)
        keyboard.lock_group(0)
        focus_page(run, program)
        key(run, "ctrl+f")
        wait_for("the find bar on the US layout", lambda: find_entry(inspector), 30)
        check(program.stderr() == "", f"unexpected standard error: {program.stderr()}")
        program.close(run.close_helper)
    finally:
        keyboard.close()
        program.stop()


class HeldPage:
    """A page whose last bytes wait until the test lets them go: its load has begun (and its
    document is committed) but not finished."""

    def __init__(self):
        self.release = threading.Event()
        self.requests = 0

    def __call__(self, handler, url):
        self.requests += 1
        body = (test_service.PAGE % {"title": "", "path": url.path}).encode()
        tail = b"<p id='tail'>Harga saham turun</p>"
        handler.send_response(200)
        handler.send_header("Content-Type", "text/html; charset=utf-8")
        handler.send_header("Content-Length", str(len(body) + len(tail)))
        handler.send_header("Cache-Control", "no-store")
        handler.end_headers()
        handler.wfile.write(body)
        handler.wfile.flush()
        self.release.wait(60)
        self.release.clear()
        try:
            handler.wfile.write(tail)
        except OSError:
            pass  # the load was stopped


def go_to(run, page, url, what):
    """The main frame navigated by the page to `url`; the new page once it says hello."""
    seen = len(run.service.hellos)
    page.eval(js("window.__test.after = function () { location.href = {u}; }; return true;",
                 u=url))
    return wait_page(run, seen, url, what)


def has_tail(page):
    return page.eval("return !!document.getElementById('tail');")


def topic_find_bar_follows_page(run):
    inspector = Inspector(run)
    held = HeldPage()
    run.service.routes["/held"] = held
    held_url = f"https://{SERVICE_HOST}/held"
    program, page = run.start()
    try:
        page.eval(js(FIND_PAGE))
        focus_page(run, program)
        key(run, "ctrl+f")
        wait_for("the find bar", lambda: find_entry(inspector), 30)
        run.x.run(["xdotool", "type", "--delay", "60", "saham"])
        inspector.wait_label("the count", lambda t: t == "3 hasil")

        # A new page: the count goes while it loads, and the open bar searches it once loaded.
        page = go_to(run, page, held_url, "the held page")
        wait_for("the count to go", lambda: "3 hasil" not in inspector.labels(), 15)
        check(find_entry(inspector) is not None, "the find bar closed on the new page")
        check(not has_tail(page), "the held page loaded whole")
        held.release.set()
        inspector.wait_label("the new page's count", lambda t: t == "1 hasil")

        # While a load runs, Escape closes the open bar and leaves the load alone; the next
        # Escape stops it.
        page = go_to(run, page, held_url, "the held page again")
        focus_page(run, program)
        key(run, "Escape")
        wait_for("the find bar to close", lambda: find_entry(inspector) is None, 30)
        held.release.set()
        wait_for("the held page to load whole", lambda: has_tail(page), 30)

        page = go_to(run, page, held_url, "the held page a third time")
        focus_page(run, program)
        key(run, "Escape")
        time.sleep(2)
        held.release.set()
        time.sleep(2)
        check(not has_tail(page), "the second Escape did not stop the load")
        check(program.stderr() == "", f"unexpected standard error: {program.stderr()}")
        program.close(run.close_helper)
    finally:
        held.release.set()
        program.stop()


TOPICS = {
    "keys-any-layout": topic_keys_any_layout,
    "find-bar-follows-page": topic_find_bar_follows_page,
}


def main():
    return run_topic(TOPICS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
