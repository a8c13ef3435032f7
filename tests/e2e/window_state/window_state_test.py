"""The real program under Xvfb + openbox keeps its window's place and size across runs.

Usage: window_state_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR [WM_STATE_HELPER]
  window-comes-back-where-it-was: move and resize, close, start again: same geometry; the
      file has the fixed layout.
  corrupted-file-is-replaced: a broken file gives the configured window and is rewritten.
  termination-signal-saves-the-open-window: SIGTERM, SIGHUP and SIGINT each end the run with
      status 0 and the file holds the window as it was, maximised state included.
  lost-display-keeps-the-last-known-place: the X server goes away under the program; it ends
      and the file holds the place the window was last moved to.
  maximised-window-returns-to-its-normal-place: maximise, close, start again (maximised),
      un-maximise: the earlier normal place and size.
"""

import json
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (run_case, check, Fail, XSession, fresh_home, offline_command, await_end,  # noqa: E402
                      scratch_dir, stop, wait_for)

IDENTIFIER = "id.dunvalestudio.vorna"
CONFIGURED = (1440, 900)
MEMBERS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated",
           "fullscreen"]


def state_file(env):
    return os.path.join(env["XDG_CONFIG_HOME"], IDENTIFIER, ".window-state.json")


def run_once(x, vorna, close_helper, env, root, output_dir, name, before_close=None):
    """Starts the program, hands its window to before_close, closes it; returns its geometry."""
    stderr_path = os.path.join(output_dir, f"{name}.stderr.txt")
    with open(stderr_path, "w") as stderr:
        program = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        wait_for('a window titled "VORNA"',
                 lambda: x.windows_named("^VORNA$") or program.poll() is not None, 60)
        check(program.poll() is None, f"{name}: ended early: " + open(stderr_path).read())
        window = x.windows_named("^VORNA$")[0]
        time.sleep(1.0)  # let the restore and the window manager settle
        if before_close:
            before_close(window)
            time.sleep(1.0)
        geometry = x.geometry(window)
        result = subprocess.run([close_helper, str(window)], env=env, capture_output=True,
                                text=True)
        check(result.returncode == 0, f"close request failed: {result.stderr}")
        status = await_end(program, 30, f"{name}: closed window", output_dir, stderr_path)
        check(status == 0, f"{name}: ended with {status}: " + open(stderr_path).read())
        return geometry
    finally:
        stop(program)


def check_layout(text):
    check(not text.endswith("\n"), "the file ends with a line break")
    lines = text.split("\n")
    check(len(lines) == 14, f"expected 14 lines, got {len(lines)}:\n{text}")
    check(lines[1] == '  "main": {', f"unexpected second line {lines[1]!r}")
    keys = [line.strip().split('"')[1] for line in lines[2:12]]
    check(keys == MEMBERS, f"members out of order: {keys}")
    check(all(line.startswith("    ") and '": ' in line for line in lines[2:12]),
          "record members are not indented by four spaces with ': '")
    return json.loads(text)["main"]


def window_comes_back_where_it_was(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))

        def move_and_resize(window):
            x.run(["xdotool", "windowsize", "--sync", str(window), "1200", "760"])
            x.run(["xdotool", "windowmove", "--sync", str(window), "230", "140"])

        moved = run_once(x, vorna, close_helper, env, root, output_dir, "first",
                         move_and_resize)
        check(moved[2:] == (1200, 760), f"the resize did not take: {moved}")
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"]) == (1200, 760), f"recorded {record}")

        again = run_once(x, vorna, close_helper, env, root, output_dir, "second")
        check(again == moved, f"came back at {again}, was at {moved}")


def corrupted_file_is_replaced(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        os.makedirs(os.path.dirname(state_file(env)))
        with open(state_file(env), "w") as f:
            f.write('{\n  "main": {\n    "width": 300,\n    "height": 2')  # cut short
        geometry = run_once(x, vorna, close_helper, env, root, output_dir, "corrupted")
        check(geometry[2:] == CONFIGURED, f"not the configured size: {geometry}")
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"]) == CONFIGURED, f"rewritten as {record}")


def start_program(x, vorna, env, root, output_dir, name):
    stderr_path = os.path.join(output_dir, f"{name}.stderr.txt")
    with open(stderr_path, "w") as stderr:
        program = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    wait_for('a window titled "VORNA"',
             lambda: x.windows_named("^VORNA$") or program.poll() is not None, 60)
    check(program.poll() is None, f"{name}: ended early: " + open(stderr_path).read())
    time.sleep(1.0)  # let the restore and the window manager settle
    return program, x.windows_named("^VORNA$")[0], stderr_path


def is_maximized(x, window):
    return "_NET_WM_STATE_MAXIMIZED_HORZ" in x.property(window, "_NET_WM_STATE")


def termination_signal_saves_the_open_window(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        for number, (name, signal_number) in enumerate(
                (("SIGTERM", signal.SIGTERM), ("SIGHUP", signal.SIGHUP),
                 ("SIGINT", signal.SIGINT))):
            program, window, stderr_path = start_program(x, vorna, env, root, output_dir, name)
            try:
                width, height = 1200 + 40 * number, 760 + 30 * number
                x.run(["xdotool", "windowsize", "--sync", str(window), str(width), str(height)])
                x.run(["xdotool", "windowmove", "--sync", str(window), str(200 + 50 * number),
                       str(120 + 40 * number)])
                time.sleep(0.5)
                geometry = x.geometry(window)
                program.send_signal(signal_number)
                status = await_end(program, 30, f"{name}: signal", output_dir, stderr_path)
                check(status == 0, f"{name}: ended with {status}: " + open(stderr_path).read())
            finally:
                stop(program)
            with open(state_file(env)) as f:
                record = check_layout(f.read())
            check((record["width"], record["height"]) == (width, height),
                  f"{name}: recorded {record}, the window was {geometry}")
            check(record["visible"] and not record["maximized"], f"{name}: recorded {record}")


def lost_display_keeps_the_last_known_place(vorna, close_helper, output_dir):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        program, window, stderr_path = start_program(x, vorna, env, root, output_dir, "lost")
        try:
            x.run(["xdotool", "windowsize", "--sync", str(window), "1250", "780"])
            x.run(["xdotool", "windowmove", "--sync", str(window), "310", "170"])
            time.sleep(1.0)
            check(not os.path.exists(state_file(env)), "the file was written before the end")
            x.processes[0].kill()  # the X server, as at the end of an X session
            status = await_end(program, 30, "lost display", output_dir, stderr_path)
            check(status == 0, f"ended with {status}: " + open(stderr_path).read())
        finally:
            stop(program)
        check(os.path.exists(state_file(env)), "no window-state file after the display went")
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check((record["width"], record["height"]) == (1250, 780), f"recorded {record}")
        check(abs(record["x"] - 310) <= 20 and abs(record["y"] - 170) <= 60,
              f"recorded {record}, not the last place (310, 170)")


def maximised_window_returns_to_its_normal_place(vorna, close_helper, output_dir, wm_state):
    with scratch_dir("vorna-ws-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))

        def maximise(window):
            x.run(["xdotool", "windowsize", "--sync", str(window), "1180", "720"])
            x.run(["xdotool", "windowmove", "--sync", str(window), "260", "150"])
            time.sleep(0.5)
            normal.append(x.geometry(window))
            x.run([wm_state, str(window), "add"])
            wait_for("the window to be maximised", lambda: is_maximized(x, window), 10)

        normal = []
        run_once(x, vorna, close_helper, env, root, output_dir, "maximised", maximise)
        with open(state_file(env)) as f:
            record = check_layout(f.read())
        check(record["maximized"], f"recorded {record}")
        check((record["width"], record["height"]) == (1180, 720),
              f"the maximised size was recorded as the normal one: {record}")

        def unmaximise(window):
            wait_for("the window to come back maximised", lambda: is_maximized(x, window), 10)
            x.run([wm_state, str(window), "remove"])
            wait_for("the window to be un-maximised", lambda: not is_maximized(x, window), 10)

        again = run_once(x, vorna, close_helper, env, root, output_dir, "unmaximised", unmaximise)
        check(again == normal[0], f"un-maximised at {again}, the normal place was {normal[0]}")


def main():
    case, vorna, close_helper, output_dir = sys.argv[1:5]
    wm_state = sys.argv[5] if len(sys.argv) > 5 else None
    os.makedirs(output_dir, exist_ok=True)
    cases = {
        "window-comes-back-where-it-was": window_comes_back_where_it_was,
        "corrupted-file-is-replaced": corrupted_file_is_replaced,
        "termination-signal-saves-the-open-window": termination_signal_saves_the_open_window,
        "lost-display-keeps-the-last-known-place": lost_display_keeps_the_last_known_place,
        "maximised-window-returns-to-its-normal-place":
            lambda *args: maximised_window_returns_to_its_normal_place(*args, wm_state),
    }
    return run_case(cases, case, vorna, close_helper, output_dir)


if __name__ == "__main__":
    sys.exit(main())
