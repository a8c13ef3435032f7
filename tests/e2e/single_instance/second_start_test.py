"""A second start of the real program under Xvfb + openbox hands off and ends with status 0.

Usage: second_start_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  second-start-brings-window-forward: the first copy's minimised window comes back, focused,
      and stays the only window.
  killed-copy-does-not-block: after a SIGKILL the next start runs as the first copy.
  start-during-shut-down-gets-the-one-window: a start while the first copy's shut-down is held
      open (HOLD_APP) waits for it and then runs as the first copy, with the window the ending
      copy saved: one window, never none and never two.
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (run_case, check, Fail, XSession, fresh_home, offline_command,  # noqa: E402
                      scratch_dir, stop, wait_for)


def hidden(x, window):
    return "_NET_WM_STATE_HIDDEN" in x.property(window, "_NET_WM_STATE")


def active_window(x):
    out = x.run(["xdotool", "getactivewindow"]).stdout.strip()
    return int(out) if out else None


class Program:
    """One copy of the program in its own network namespace."""

    def __init__(self, vorna, env, cwd, stderr_path, args=()):
        self.stderr_path = stderr_path
        with open(stderr_path, "w") as stderr:
            self.process = subprocess.Popen(offline_command([vorna, *args]), env=env, cwd=cwd,
                                            stdout=subprocess.DEVNULL, stderr=stderr)

    def stderr(self):
        with open(self.stderr_path) as f:
            return f.read()

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Fail(f"the program did not end within {timeout} s")


def first_window(x, program):
    wait_for('a window titled "VORNA"',
             lambda: x.windows_named("^VORNA$") or program.process.poll() is not None, 60)
    check(program.process.poll() is None,
          f"the program ended early with status {program.process.returncode}: {program.stderr()}")
    return x.windows_named("^VORNA$")[0]


def close(x, close_helper, env, window, program):
    result = subprocess.run([close_helper, str(window)], env=env, capture_output=True, text=True)
    check(result.returncode == 0, f"close request failed: {result.stderr}")
    status = program.wait(30)
    check(status == 0, f"the first copy ended with {status}: {program.stderr()}")


def second_start_brings_window_forward(vorna, close_helper, output_dir):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        first = Program(vorna, env, root, os.path.join(output_dir, "first.stderr.txt"))
        try:
            window = first_window(x, first)
            x.run(["xdotool", "windowminimize", "--sync", str(window)])
            wait_for("the window to be minimised", lambda: hidden(x, window), 10)

            elsewhere = os.path.join(root, "elsewhere")
            os.makedirs(elsewhere)
            second = Program(vorna, env, elsewhere, os.path.join(output_dir, "second.stderr.txt"),
                             args=("--open", "a|b", ""))
            status = second.wait(30)
            check(status == 0, f"the second start ended with {status}: {second.stderr()}")

            wait_for("the window to be un-minimised", lambda: not hidden(x, window), 10)
            wait_for("the window to be focused", lambda: active_window(x) == window, 10)
            time.sleep(1.0)  # a second window, if one were made, would show up by now
            windows = x.windows_named("^VORNA$")
            check(windows == [window], f"expected only the first window, found {windows}")
            check(first.process.poll() is None, "the first copy ended")
            close(x, close_helper, env, window, first)
        finally:
            stop(first.process)


def killed_copy_does_not_block(vorna, close_helper, output_dir):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        killed = Program(vorna, env, root, os.path.join(output_dir, "killed.stderr.txt"))
        try:
            first_window(x, killed)
            killed.process.send_signal(signal.SIGKILL)
            killed.wait(10)
            wait_for("the killed window to go", lambda: not x.windows_named("^VORNA$"), 10)

            first = Program(vorna, env, root, os.path.join(output_dir, "first.stderr.txt"))
            window = first_window(x, first)
            second = Program(vorna, env, root, os.path.join(output_dir, "second.stderr.txt"))
            check(second.wait(30) == 0, f"the second start did not hand off: {second.stderr()}")
            check(x.windows_named("^VORNA$") == [window], "more than one window")
            close(x, close_helper, env, window, first)
        finally:
            stop(killed.process)


HOLD_MS = 2000


def start_during_shut_down(vorna, close_helper, output_dir, hold_app, hold_ms=HOLD_MS):
    """Returns the seconds from the later start to its window."""
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        ending = subprocess.Popen(offline_command([hold_app, str(hold_ms)]), env=env, cwd=root,
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        later = None
        try:
            check(ending.stdout.readline().strip() == "ready", "the first copy did not start")
            ending.stdin.write("quit\n")
            ending.stdin.flush()
            check(ending.stdout.readline().strip() == "holding", "the shut-down was not held")
            started = time.monotonic()
            later = Program(vorna, env, root, os.path.join(output_dir, "later.stderr.txt"))
            window = first_window(x, later)
            appeared = time.monotonic() - started
            rest = ending.communicate(timeout=30)[0]
            check(ending.returncode == 0, f"the ending copy ended with {ending.returncode}")
            check("handed" not in rest, "the later start was handed to the ending copy")
            check(appeared * 1000 >= hold_ms * 0.8,
                  f"the window appeared after {appeared:.2f} s, before the first copy let go")
            time.sleep(1.0)
            check(x.windows_named("^VORNA$") == [window], "not exactly one window")
            geometry = x.geometry(window)
            check(geometry[2:] == (1111, 777),
                  f"the window is {geometry}, not the size the ending copy saved")
            close(x, close_helper, env, window, later)
            print(f"measured: window {appeared:.3f} s after the start, shut-down held "
                  f"{hold_ms} ms")
            return appeared
        finally:
            stop(ending)
            if later:
                stop(later.process)


def main():
    case, vorna, close_helper, output_dir = sys.argv[1:5]
    extra = sys.argv[5:]
    os.makedirs(output_dir, exist_ok=True)
    cases = {
        "second-start-brings-window-forward": second_start_brings_window_forward,
        "killed-copy-does-not-block": killed_copy_does_not_block,
        "start-during-shut-down-gets-the-one-window":
            lambda *args: start_during_shut_down(*args, *extra),
    }
    return run_case(cases, case, vorna, close_helper, output_dir)


if __name__ == "__main__":
    sys.exit(main())
