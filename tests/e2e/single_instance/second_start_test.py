"""A second start of the real program under Xvfb + openbox hands off and ends with status 0.

Usage: second_start_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  second-start-brings-window-forward: the first copy's minimised window comes back, focused,
      and stays the only window.
  killed-copy-does-not-block: after a SIGKILL the next start runs as the first copy.
  launches-complete-their-startup-notification (needs WATCH_HELPER as a fifth argument): a start
      from a launcher (DESKTOP_STARTUP_ID) ends the launcher's notification when the window maps,
      and the window carries the desktop entry's window class;
      a second launch hands its id to the running copy, whose window takes it, comes forward and
      ends that notification too.
"""

import os
import signal
import subprocess
import sys
import threading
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

    def __init__(self, vorna, env, cwd, stderr_path, args=(), startup_id=None):
        self.stderr_path = stderr_path
        if startup_id is not None:
            env = dict(env, DESKTOP_STARTUP_ID=startup_id)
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


class StartupMessages:
    """The start-up notification messages on the display, read by a helper in the background."""

    def __init__(self, x, helper):
        self.process = subprocess.Popen([helper], env=x.env(os.environ), stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.lines = []
        first = self.process.stdout.readline().split()
        check(len(first) == 2 and first[0] == "time", f"watch helper said {first}")
        self.server_time = int(first[1])
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stdout:
            self.lines.append(line.rstrip("\n"))

    def removed(self, startup_id):
        # The value may come quoted or bare; both say the same.
        return any(line in (f"remove: ID={startup_id}", f'remove: ID="{startup_id}"')
                   for line in self.lines)

    def stop(self):
        stop(self.process)


def launches_complete_their_startup_notification(vorna, close_helper, output_dir, watch_helper):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        messages = StartupMessages(x, watch_helper)
        first_id = f"vorna-e2e-first-{os.getpid()}_TIME{messages.server_time}"
        first = Program(vorna, env, root, os.path.join(output_dir, "launch-first.stderr.txt"),
                        startup_id=first_id)
        try:
            window = first_window(x, first)
            wait_for("the first launch's notification to end", lambda: messages.removed(first_id),
                     30)
            # The class the desktop entry names as StartupWMClass, so the dock groups it there.
            wm_class = x.property(window, "WM_CLASS").strip()
            check(wm_class.endswith('= "vorna", "id.dunvalestudio.vorna"'),
                  f"the window's class is {wm_class!r}")
            x.run(["xdotool", "windowminimize", "--sync", str(window)])
            wait_for("the window to be minimised", lambda: hidden(x, window), 10)

            # A launch that the user made now, after the minimise: its time is the server's now.
            time_now = StartupMessages(x, watch_helper)
            time_now.stop()
            second_id = f"vorna-e2e-second-{os.getpid()}_TIME{time_now.server_time}"
            second = Program(vorna, env, root, os.path.join(output_dir, "launch-second.stderr.txt"),
                             startup_id=second_id)
            status = second.wait(30)
            check(status == 0, f"the second start ended with {status}: {second.stderr()}")
            wait_for("the second launch's notification to end",
                     lambda: messages.removed(second_id), 15)
            wait_for("the window to come forward",
                     lambda: not hidden(x, window) and active_window(x) == window, 10)
            prop = x.property(window, "_NET_STARTUP_ID")
            check(f'"{second_id}"' in prop, f"the window's _NET_STARTUP_ID is {prop!r}")
            check(x.windows_named("^VORNA$") == [window], "more than one window")
            close(x, close_helper, env, window, first)
        finally:
            stop(first.process)
            messages.stop()


def main():
    case, vorna, close_helper, output_dir = sys.argv[1:5]
    extra = sys.argv[5:]
    os.makedirs(output_dir, exist_ok=True)
    cases = {
        "second-start-brings-window-forward": second_start_brings_window_forward,
        "killed-copy-does-not-block": killed_copy_does_not_block,
        "launches-complete-their-startup-notification":
            launches_complete_their_startup_notification,
    }
    return run_case(cases, case, vorna, close_helper, output_dir, *extra)


if __name__ == "__main__":
    sys.exit(main())
