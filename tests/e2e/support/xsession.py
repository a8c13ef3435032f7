"""A private X display for end-to-end tests: Xvfb (+ openbox), a fresh home, screenshots.

Every run gets its own display (a free number drawn from a high range), its own HOME and
XDG folders, and the program runs in a network namespace of its own where it can reach nothing.
"""

import contextlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

IMAGEMAGICK = shutil.which("convert-im6.q16") or "/usr/bin/convert"
IMPORT = shutil.which("import-im6.q16") or "/usr/bin/import"


# This desktop has no session or accessibility bus (on purpose, see fresh_home); the engine's
# sandboxed web process and its D-Bus proxy say so on standard error, as they would on any
# desktop without them. Nothing of the program's own.
# The tests' GTK inspection module (GTK_MODULES) is inherited by the sandboxed web process too,
# which cannot see the build folder it lies in; only the program's own process needs it.
MISSING_BUS_NOTE = re.compile(r"\n?(?:\*\* \((?:WebKitWebProcess|process):\d+\): WARNING \*\*: "
                              r"[\d:.]+: (?:Can't connect to a11y bus|Failed to connect to bus): "
                              r"[^\n]*\n|Gtk-Message: [\d:.]+: Failed to load module "
                              r"\"[^\"\n]*vorna_e2e_gtk_inspect\.so\"\n)")


def without_engine_notes(text):
    """Standard error less the engine's notes about the missing buses and test module."""
    return MISSING_BUS_NOTE.sub("", text)


class Fail(Exception):
    """A failed expectation, reported with its message."""


def check(condition, message):
    if not condition:
        raise Fail(message)


def run_case(cases, name, *args):
    """Runs one named case; prints PASS or FAIL and returns the exit status for CTest."""
    try:
        if name not in cases:
            raise Fail(f"unknown case {name}")
        cases[name](*args)
    except Fail as failure:
        print(f"FAIL {name}: {failure}", file=sys.stderr)
        return 1
    print(f"PASS {name}")
    return 0


def wait_for(what, predicate, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Fail(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def fresh_home(root):
    """HOME and XDG folders under root, so nothing of the developer's leaks in."""
    env = {
        "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
        "HOME": os.path.join(root, "home"),
        "XDG_CONFIG_HOME": os.path.join(root, "config"),
        "XDG_DATA_HOME": os.path.join(root, "data"),
        "XDG_CACHE_HOME": os.path.join(root, "cache"),
        "XDG_RUNTIME_DIR": os.path.join(root, "runtime"),
        "LANG": "C.UTF-8",
        # No accessibility bus or desktop session to talk to.
        "NO_AT_BRIDGE": "1",
        "GTK_A11Y": "none",
    }
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    return env


def offline_command(argv):
    """Runs argv in a new, empty network namespace when the system allows it (root)."""
    unshare = shutil.which("unshare")
    if unshare and subprocess.run([unshare, "-n", "true"], capture_output=True).returncode == 0:
        return [unshare, "-n", "--"] + list(argv)
    return list(argv)


class XSession:
    def __init__(self, width=1920, height=1080, window_manager=True):
        self.width, self.height = width, height
        self.window_manager = window_manager
        self.processes = []
        self.display = None

    def __enter__(self):
        self.display = start_xvfb(self.width, self.height, self.processes)
        if self.window_manager:
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env({}),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.processes.append(wm)
            wait_for("the window manager", lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                     self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout, 15)
        return self

    def __exit__(self, *exc):
        for process in reversed(self.processes):
            stop(process)
        return False

    def env(self, base):
        env = dict(base)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def run(self, argv, **kwargs):
        return subprocess.run(argv, env=self.env(os.environ), capture_output=True, text=True,
                              **kwargs)

    def visible_windows(self, *criteria):
        """The visible windows xdotool's search finds for the criteria ("--name", "^VORNA$")."""
        # xdotool's search gives up, finding nothing, at the first window that goes away while
        # it walks the tree (BadWindow), and a starting program makes and drops short-lived
        # windows of its own: such a search says nothing about the windows looked for, so it
        # is made again (a few times at most).
        for _ in range(10):
            result = self.run(["xdotool", "search", "--onlyvisible", *criteria])
            if "BadWindow" not in result.stderr:
                break
        return [int(line) for line in result.stdout.split()]

    def windows_named(self, name):
        return self.visible_windows("--name", name)

    def geometry(self, window):
        """Absolute x, y and inner width, height of a client window."""
        info = self.run(["xwininfo", "-id", str(window)]).stdout
        values = {}
        for line in info.splitlines():
            key, _, value = line.strip().partition(":")
            values[key] = value.strip()
        return (int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]),
                int(values["Width"]), int(values["Height"]))

    def property(self, window, name):
        return self.run(["xprop", "-id", str(window), name]).stdout

    def screenshot(self, path):
        """The whole screen as a PNG file and as rows of (r, g, b) tuples."""
        result = self.run([IMPORT, "-window", "root", path])
        if result.returncode != 0:
            raise Fail(f"screenshot failed: {result.stderr}")
        return Image.load(path)


class Image:
    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    @staticmethod
    def load(path):
        size = subprocess.run([IMAGEMAGICK, path, "-format", "%w %h", "info:"],
                              capture_output=True, text=True, check=True).stdout.split()
        raw = subprocess.run([IMAGEMAGICK, path, "-depth", "8", "rgb:-"],
                             capture_output=True, check=True).stdout
        return Image(int(size[0]), int(size[1]), raw)

    def pixel(self, x, y):
        at = (y * self.width + x) * 3
        return tuple(self.rgb[at:at + 3])

    def find(self, color, left, top, right, bottom, step=1):
        """The first position of an exact colour inside the box, or None."""
        for y in range(max(top, 0), min(bottom, self.height), step):
            for x in range(max(left, 0), min(right, self.width), step):
                if self.pixel(x, y) == color:
                    return (x, y)
        return None


def start_xvfb(width, height, processes):
    """Starts Xvfb on a free display and returns its name.

    The number is drawn from a high range rather than taken with -displayfd, which hands out
    the lowest free number: other tests and tools on the machine crowd the low ones, and a
    display whose socket file another server's exit removes is lost to sandboxed clients
    (the engine's web process reaches the server only through that file).
    """
    rng = random.Random()
    for _ in range(30):
        number = rng.randint(200, 899)
        if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        xvfb = subprocess.Popen(
            ["Xvfb", f":{number}", "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp",
             "-noreset"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and xvfb.poll() is None:
            if os.path.exists(f"/tmp/.X11-unix/X{number}") and subprocess.run(
                    ["xdpyinfo"], env=dict(os.environ, DISPLAY=f":{number}"),
                    capture_output=True).returncode == 0:
                processes.append(xvfb)
                return f":{number}"
            time.sleep(0.05)
        stop(xvfb)
    raise Fail("Xvfb did not start on any display")


def program_pid(pid, name="vorna"):
    """The program's own process under pid: a namespace wrapper (unshare) may stand in front."""
    try:
        with open(f"/proc/{pid}/comm") as comm:
            if comm.read().strip() == name:
                return pid
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            for child in children.read().split():
                found = program_pid(int(child), name)
                if found is not None:
                    return found
    except OSError:
        pass
    return None


def thread_stacks(pid):
    """Every thread's stack of a running process, as gdb prints them."""
    try:
        result = subprocess.run(["gdb", "-batch", "-nx", "-ex", "set pagination off",
                                 "-ex", "thread apply all bt", "-p", str(pid)],
                                capture_output=True, text=True, errors="replace", timeout=120)
        return result.stdout + result.stderr
    except (OSError, subprocess.TimeoutExpired) as error:
        return f"(no stacks: {error})"


def await_end(process, timeout, what, artifacts=None, log_path=None):
    """The program's exit status once it ended. One that has not ended within timeout is a
    fault: its threads' stacks and its own log are kept (under artifacts) and carried by the
    failure, and it is killed so that the run goes on."""
    try:
        return process.wait(timeout)
    except subprocess.TimeoutExpired:
        pass
    artifacts = artifacts or os.environ.get("VORNA_E2E_ARTIFACTS")
    target = program_pid(process.pid) or process.pid
    stacks = thread_stacks(target)
    log = ""
    if log_path is not None and os.path.exists(log_path):
        with open(log_path, errors="replace") as text:
            log = text.read()
    kept = ""
    if artifacts is not None:
        os.makedirs(artifacts, exist_ok=True)
        name = "".join(c if c.isalnum() else "-" for c in what)[:80]
        kept = os.path.join(artifacts, f"hang-{name}-{int(time.time())}.txt")
        with open(kept, "w") as out:
            out.write(f"{what}: not ended within {timeout} s\n\n== stacks of pid {target}\n"
                      f"{stacks}\n== log\n{log}")
    process.kill()
    process.wait()
    raise Fail(f"{what}: the program did not end within {timeout} s"
               + (f" (stacks and log kept in {kept})" if kept else "")
               + f"\n== stacks of pid {target}\n{stacks[-6000:]}\n== log (last part)\n{log[-3000:]}")


def stop(process, timeout=5):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def first_main_window(x, program):
    """The program's window titled "VORNA", once it shows; fails if the program ended first.
    program: a started copy with .process, .stderr() and .wait(timeout)."""
    wait_for('a window titled "VORNA"',
             lambda: x.windows_named("^VORNA$") or program.process.poll() is not None, 60)
    check(program.process.poll() is None,
          f"the program ended early with status {program.process.returncode}: {program.stderr()}")
    return x.windows_named("^VORNA$")[0]


def close_main_window(close_helper, env, window, program):
    """Asks the window to close as a window manager would; the copy must then end with 0."""
    result = subprocess.run([close_helper, str(window)], env=env, capture_output=True, text=True)
    check(result.returncode == 0, f"close request failed: {result.stderr}")
    status = program.wait(30)
    check(status == 0, f"the first copy ended with {status}: {program.stderr()}")


def hex_color(value):
    return tuple(int(value[i:i + 2], 16) for i in (1, 3, 5))


@contextlib.contextmanager
def scratch_dir(prefix):
    root = tempfile.mkdtemp(prefix=prefix)
    try:
        yield root
    finally:
        shutil.rmtree(root, ignore_errors=True)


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
