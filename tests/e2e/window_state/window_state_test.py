"""The real program under Xvfb + openbox keeps its window's place and size across runs.

Usage: window_state_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  window-comes-back-where-it-was: move and resize, close, start again: same geometry; the
      file has the fixed layout.
  corrupted-file-is-replaced: a broken file gives the configured window and is rewritten.
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (run_case, check, Fail, XSession, fresh_home, offline_command,  # noqa: E402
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
        status = program.wait(30)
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


def main():
    case, vorna, close_helper, output_dir = sys.argv[1:5]
    os.makedirs(output_dir, exist_ok=True)
    cases = {
        "window-comes-back-where-it-was": window_comes_back_where_it_was,
        "corrupted-file-is-replaced": corrupted_file_is_replaced,
    }
    return run_case(cases, case, vorna, close_helper, output_dir)


if __name__ == "__main__":
    sys.exit(main())
