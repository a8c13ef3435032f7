"""The real program under Xvfb without network: one "VORNA" window on the offline page.

Usage: offline_window_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  CASE is "offline-window" or "no-display".
"""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (run_case, check, Fail, XSession, fresh_home, hex_color, offline_command,  # noqa: E402
                      await_end,
                      scratch_dir, stop, wait_for)

BACKGROUND = hex_color("#060912")
BUTTON_CYAN = hex_color("#38d5f7")
WIDTH, HEIGHT = 1440, 900
MIN_WIDTH, MIN_HEIGHT = 1100, 700


def check_window_icon(x, window):
    """The window carries the program's mark, 256 px, as _NET_WM_ICON (ARGB, rows top down)."""
    values = x.run(["xprop", "-len", "4000000", "-id", str(window), "-notype",
                    "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"]).stdout.partition("=")[2]
    numbers = [int(value) for value in values.replace(",", " ").split()]
    check(len(numbers) >= 2 + 256 * 256 and numbers[:2] == [256, 256],
          f"_NET_WM_ICON is not one 256x256 image: {values[:80]!r}")
    pixels = numbers[2:]
    # A transparent corner, the dark tile inside, the cyan "V" at its lowest point.
    for (px, py), expected in (((0, 0), 0), ((128, 20), 0xff060c1a), ((128, 180), 0xff38d5f7)):
        got = pixels[py * 256 + px]
        check(got == expected if expected else got >> 24 == 0,
              f"icon pixel {px},{py} is {got:#010x}, expected {expected:#010x}")


def offline_window(vorna, close_helper, output_dir):
    with scratch_dir("vorna-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        stderr_path = os.path.join(output_dir, "offline-window.stderr.txt")
        with open(stderr_path, "w") as stderr:
            program = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                       stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            windows = wait_for('a window titled "VORNA"',
                               lambda: x.windows_named("^VORNA$") or program.poll() is not None, 60)
            check(program.poll() is None,
                  f"the program ended early with status {program.returncode}: "
                  + open(stderr_path).read())
            # Give a second window, if one were made, the chance to show up as well.
            time.sleep(1.0)
            windows = x.windows_named("^VORNA$")
            check(len(windows) == 1, f"expected one VORNA window, found {len(windows)}")
            window = windows[0]

            left, top, width, height = x.geometry(window)
            check((width, height) == (WIDTH, HEIGHT),
                  f"inner size is {width}x{height}, expected {WIDTH}x{HEIGHT}")
            # Centred: the client area sits in the middle, give or take the frame's title bar.
            centre_x, centre_y = left + width // 2, top + height // 2
            check(abs(centre_x - 960) <= 8 and abs(centre_y - 540) <= 40,
                  f"window centre at {centre_x},{centre_y}, expected about 960,540")
            hints = x.property(window, "WM_NORMAL_HINTS")
            check(f"minimum size: {MIN_WIDTH} by {MIN_HEIGHT}" in hints,
                  f"minimum size {MIN_WIDTH}x{MIN_HEIGHT} missing from WM_NORMAL_HINTS: {hints}")
            check("maximum size" not in hints, f"unexpected maximum size: {hints}")
            check_window_icon(x, window)

            # The offline page is up once its button's cyan shows near the centre of the page.
            shot_path = os.path.join(output_dir, "offline-window.png")

            def page_painted():
                image = x.screenshot(shot_path)
                found = image.find(BUTTON_CYAN, centre_x - 250, centre_y - 250,
                                   centre_x + 250, centre_y + 250, step=2)
                return image if found else None

            image = wait_for("the offline page's cyan button", page_painted, 60, interval=0.5)
            for cx, cy in ((left + 4, top + 4), (left + width - 5, top + height - 5),
                           (left + 4, top + height - 5), (left + width - 5, top + 4)):
                check(image.pixel(cx, cy) == BACKGROUND,
                      f"page corner {cx},{cy} is {image.pixel(cx, cy)}, expected {BACKGROUND}")
            light_text = image.find(hex_color("#e2e8f0"), left, top + height // 4,
                                    left + width, top + 3 * height // 4, step=1)
            check(light_text is not None, "no heading or paragraph text on the page")

            result = subprocess.run([close_helper, str(window)], env=env,
                                    capture_output=True, text=True)
            check(result.returncode == 0, f"close request failed: {result.stderr}")
            status = await_end(program, 30, "offline window closed", output_dir, stderr_path)
            check(status == 0, f"exit status {status} after closing the window, expected 0: "
                  + open(stderr_path).read())
        finally:
            stop(program)


def no_display(vorna, output_dir):
    with scratch_dir("vorna-e2e-") as root:
        env = fresh_home(root)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        try:
            result = subprocess.run(offline_command([vorna]), env=env, cwd=root,
                                    capture_output=True, text=True, timeout=60)
        except subprocess.TimeoutExpired:
            raise Fail("the program hung without a display")
        with open(os.path.join(output_dir, "no-display.stderr.txt"), "w") as out:
            out.write(result.stderr)
        check(result.returncode == 101,
              f"exit status {result.returncode} without a display, expected 101: {result.stderr}")
        check("display" in result.stderr.lower(),
              f"the report does not say that the display is missing: {result.stderr!r}")


def main():
    case, vorna, close_helper, output_dir = sys.argv[1:5]
    os.makedirs(output_dir, exist_ok=True)
    cases = {
        "offline-window": offline_window,
        # Needs no close helper: the program never gets a window.
        "no-display": lambda vorna, _close_helper, output_dir: no_display(vorna, output_dir),
    }
    return run_case(cases, case, vorna, close_helper, output_dir)


if __name__ == "__main__":
    sys.exit(main())
