"""A second start of the real program under Xvfb + openbox hands off and ends with status 0.

Usage: second_start_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR BUILD_DIR
  second-start-brings-window-forward: the first copy's minimised window comes back, focused,
      and stays the only window.
  killed-copy-does-not-block: after a SIGKILL the next start runs as the first copy.
  launches-complete-their-startup-notification (needs WATCH_HELPER as a fifth argument): a start
      from a launcher (DESKTOP_STARTUP_ID) ends the launcher's notification when the window maps,
      and the window carries the desktop entry's window class;
      a second launch hands its id to the running copy, whose window takes it, comes forward and
      ends that notification too.
  second-start-loads-no-web-engine: a later copy hands off without loading GTK, WebKitGTK or
      the window shell module.
  no-display-ends-with-report: without DISPLAY the start ends with the display report and
      101, before anything of GTK is loaded.
  installed-program-runs-and-hands-off: after `cmake --install` into a fresh prefix the
      installed program finds its window shell module, opens its window and takes a hand-off.
  start-during-shut-down-gets-the-one-window: a start while the first copy's shut-down is held
      open (HOLD_APP) waits for it and then runs as the first copy, with the window the ending
      copy saved: one window, never none and never two.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (run_case, check, Fail, XSession, fresh_home, offline_command,  # noqa: E402
                      await_end, scratch_dir, stop, wait_for,
                      first_main_window, close_main_window, StartupMessages)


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
        return await_end(self.process, timeout, "second start", log_path=self.stderr_path)


def second_start_brings_window_forward(vorna, close_helper, output_dir):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        first = Program(vorna, env, root, os.path.join(output_dir, "first.stderr.txt"))
        try:
            window = first_main_window(x, first)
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
            close_main_window(close_helper, env, window, first)
        finally:
            stop(first.process)


def killed_copy_does_not_block(vorna, close_helper, output_dir):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        killed = Program(vorna, env, root, os.path.join(output_dir, "killed.stderr.txt"))
        try:
            first_main_window(x, killed)
            killed.process.send_signal(signal.SIGKILL)
            killed.wait(10)
            wait_for("the killed window to go", lambda: not x.windows_named("^VORNA$"), 10)

            first = Program(vorna, env, root, os.path.join(output_dir, "first.stderr.txt"))
            window = first_main_window(x, first)
            second = Program(vorna, env, root, os.path.join(output_dir, "second.stderr.txt"))
            check(second.wait(30) == 0, f"the second start did not hand off: {second.stderr()}")
            check(x.windows_named("^VORNA$") == [window], "more than one window")
            close_main_window(close_helper, env, window, first)
        finally:
            stop(killed.process)


def launches_complete_their_startup_notification(vorna, close_helper, output_dir, watch_helper):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        messages = StartupMessages(x, watch_helper)
        first_id = f"vorna-e2e-first-{os.getpid()}_TIME{messages.server_time}"
        first = Program(vorna, env, root, os.path.join(output_dir, "launch-first.stderr.txt"),
                        startup_id=first_id)
        try:
            window = first_main_window(x, first)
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
            close_main_window(close_helper, env, window, first)
        finally:
            stop(first.process)
            messages.stop()


# Libraries a later copy must never load: the web engine, GTK and what only they bring (Xlib
# too: the display check needs no more than libxcb).
WINDOW_SHELL_LIBRARIES = ("libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk",
                          "libgdk_pixbuf", "libX11", "vorna-shell-gtk.so")


def loaded_libraries(debug_prefix):
    """What the dynamic loader reported opening, from LD_DEBUG=files output files."""
    names = set()
    for path in glob.glob(debug_prefix + ".*"):
        with open(path, errors="replace") as f:
            for line in f:
                if "file=" in line:
                    names.add(line.split("file=", 1)[1].split()[0])
    return names


def traced(env, debug_prefix):
    env = dict(env)
    env["LD_DEBUG"] = "files"
    env["LD_DEBUG_OUTPUT"] = debug_prefix
    return env


def check_no_window_shell(libraries, who):
    check(libraries, f"no loader trace of {who}")
    loaded = sorted(name for name in libraries
                    if any(marker in name for marker in WINDOW_SHELL_LIBRARIES))
    check(not loaded, f"{who} loaded {loaded}")


def second_start_loads_no_web_engine(vorna, close_helper, output_dir, build_dir):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        first = Program(vorna, env, root, os.path.join(output_dir, "first.stderr.txt"))
        try:
            window = first_main_window(x, first)
            debug = os.path.join(root, "second-loader")
            second = Program(vorna, traced(env, debug), root,
                             os.path.join(output_dir, "second.stderr.txt"))
            status = second.wait(30)
            check(status == 0, f"the second start ended with {status}: {second.stderr()}")
            check_no_window_shell(loaded_libraries(debug), "the second start")
            close_main_window(close_helper, env, window, first)
        finally:
            stop(first.process)


def no_display_ends_with_report(vorna, close_helper, output_dir, build_dir):
    with scratch_dir("vorna-si-e2e-") as root:
        env = fresh_home(root)
        env.pop("DISPLAY", None)
        debug = os.path.join(root, "loader")
        result = subprocess.run([vorna], env=traced(env, debug), cwd=root, capture_output=True,
                                text=True, timeout=60)
        check(result.returncode == 101, f"ended with {result.returncode}: {result.stderr}")
        expected = ("gagal menjalankan aplikasi VORNA: cannot open display: no X11 display "
                    "(DISPLAY is not set)\n")
        check(result.stderr == expected, f"reported {result.stderr!r}")
        check_no_window_shell(loaded_libraries(debug), "a start without a display")


def installed_program_runs_and_hands_off(vorna, close_helper, output_dir, build_dir):
    with scratch_dir("vorna-si-e2e-") as root, XSession(1920, 1080) as x:
        prefix = os.path.join(root, "prefix")
        install = subprocess.run([shutil.which("cmake") or "cmake", "--install", build_dir,
                                  "--prefix", prefix], capture_output=True, text=True)
        check(install.returncode == 0, f"cmake --install failed: {install.stderr}")
        installed = os.path.join(prefix, "bin", "vorna")
        check(os.path.isfile(os.path.join(prefix, "lib", "vorna", "vorna-shell-gtk.so")),
              "the module was not installed into lib/vorna")
        env = x.env(fresh_home(root))
        debug = os.path.join(root, "first-loader")
        first = Program(installed, traced(env, debug), root,
                        os.path.join(output_dir, "installed-first.stderr.txt"))
        try:
            window = first_main_window(x, first)
            modules = [name for name in loaded_libraries(debug) if "vorna-shell-gtk.so" in name]
            check(modules and all(name.startswith(prefix) for name in modules),
                  f"the installed program loaded the module from {modules}")
            second = Program(installed, env, root,
                             os.path.join(output_dir, "installed-second.stderr.txt"))
            status = second.wait(30)
            check(status == 0, f"the installed second start ended with {status}")
            close_main_window(close_helper, env, window, first)
        finally:
            stop(first.process)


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
            window = first_main_window(x, later)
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
            close_main_window(close_helper, env, window, later)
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
        "launches-complete-their-startup-notification":
            launches_complete_their_startup_notification,
        "second-start-loads-no-web-engine": second_start_loads_no_web_engine,
        "no-display-ends-with-report": no_display_ends_with_report,
        "installed-program-runs-and-hands-off": installed_program_runs_and_hands_off,
        "start-during-shut-down-gets-the-one-window": start_during_shut_down,
    }
    if case in ("second-start-brings-window-forward", "killed-copy-does-not-block"):
        extra = []  # these need neither the build folder nor the watch helper
    return run_case(cases, case, vorna, close_helper, output_dir, *extra)


if __name__ == "__main__":
    sys.exit(main())
