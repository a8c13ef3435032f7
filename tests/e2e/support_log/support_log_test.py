"""The real program under Xvfb + openbox keeps its support log.

Usage: support_log_test.py CASE VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  offline-run-is-logged: a run that finds no network writes the start (version, system,
      WebKitGTK, scale), the check (unreachable, its route, its time), the built-in start page
      and the end with status 0, each line after the local time and its UTC offset; standard
      error stays empty.
  hand-off-is-logged-by-the-running-copy: a later copy's hand-off is a line of the running
      copy; the later copy neither writes a start line nor rolls a log past 1 MiB.
  log-past-1-mib-rolls-at-the-next-start: a log past 1 MiB becomes vorna.log.1 (replacing an
      older one) at the start of the next first copy, and a new file begins.
  read-only-state-folder-costs-nothing: with the log's folder read-only the program runs, shows
      its window and ends with 0, and standard error says nothing of the log.
  window-state-save-failure-is-logged: with the window state's folder read-only, the end of the
      run logs that the window state was not saved and why.
"""

import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (run_case, check, XSession, fresh_home, offline_command,  # noqa: E402
                      await_end, scratch_dir, stop, wait_for,
                      first_main_window, close_main_window, without_engine_notes)

IDENTIFIER = "id.dunvalestudio.vorna"
LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d (.*)$")
ONE_MIB = 1024 * 1024


def log_folder(env):
    return os.path.join(env["HOME"], ".local", "state", IDENTIFIER)


def log_lines(path):
    """The texts of the log's lines, each checked for its time prefix."""
    if not os.path.exists(path):
        return []
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    texts = []
    for line in lines:
        match = LINE.match(line)
        check(match is not None, f"a line without the time prefix: {line!r}")
        texts.append(match.group(1))
    return texts


class Program:
    def __init__(self, argv, env, cwd, stderr_path):
        self.stderr_path = stderr_path
        with open(stderr_path, "w") as stderr:
            self.process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                                            stderr=stderr)

    def stderr(self):
        with open(self.stderr_path, errors="replace") as f:
            return without_engine_notes(f.read())

    def wait(self, timeout, what="the program's end"):
        return await_end(self.process, timeout, what, log_path=self.stderr_path)


def starting_with(texts, prefix):
    return [t for t in texts if t.startswith(prefix)]


def run_once(x, env, root, argv, stderr_path, close_helper, log=None):
    """One copy started and closed through its window; with log, once its start page is in it."""
    program = Program(argv, env, root, stderr_path)
    try:
        window = first_main_window(x, program)
        if log is not None:
            wait_for("the start page line",
                     lambda: starting_with(log_lines(log), "start page: "), 60)
        close_main_window(close_helper, env, window, program)
    finally:
        stop(program.process)
    return program


def offline_run_is_logged(vorna, close_helper, output_dir):
    with scratch_dir("vorna-log-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        log = os.path.join(log_folder(env), "vorna.log")
        program = run_once(x, env, root, offline_command([vorna]),
                           os.path.join(output_dir, "offline.stderr.txt"), close_helper, log)
        texts = log_lines(log)
        print("log:", *texts, sep="\n  ")
        start = starting_with(texts, "start: ")
        check(len(start) == 1 and
              re.fullmatch(r"start: VORNA \d+\.\d+\.\d+, Linux \S+ \S+, WebKitGTK \d+\.\d+\.\d+, "
                           r"GTK \d+\.\d+\.\d+, scale 1", start[0]) is not None,
              f"start line: {start}")
        checks = starting_with(texts, "check: ")
        check(len(checks) == 1 and
              re.fullmatch(r"check: unreachable via direct in \d+ ms", checks[0]) is not None,
              f"check line: {checks}")
        check(starting_with(texts, "start page: ") == ["start page: built-in index.html"],
              f"start page line: {texts}")
        check(texts[-1] == "end: status 0", f"last line: {texts[-1]!r}")
        order = [texts.index(start[0]), texts.index(checks[0]),
                 texts.index("start page: built-in index.html"), len(texts) - 1]
        check(order == sorted(order), f"lines out of order: {texts}")
        check(program.stderr() == "", f"standard error: {program.stderr()!r}")


def hand_off_is_logged_by_the_running_copy(vorna, close_helper, output_dir):
    with scratch_dir("vorna-log-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        log = os.path.join(log_folder(env), "vorna.log")
        first = Program(offline_command([vorna]), env, root,
                        os.path.join(output_dir, "first.stderr.txt"))
        try:
            window = first_main_window(x, first)
            wait_for("the start page line",
                     lambda: starting_with(log_lines(log), "start page: "), 60)
            # Past 1 MiB now: a later copy must not roll the running copy's log.
            with open(log, "a") as out:
                out.write(("2026-01-01 00:00:00.000 +00:00 filler " + "x" * 60 + "\n")
                          * (ONE_MIB // 80 + 10))
            size = os.path.getsize(log)
            second = Program(offline_command([vorna, "--a", "b"]), env, root,
                             os.path.join(output_dir, "second.stderr.txt"))
            check(second.wait(30, "the second start") == 0,
                  f"the second start did not hand off: {second.stderr()}")
            handed = wait_for("the hand-off line",
                              lambda: starting_with(log_lines(log), "hand-off received"), 30)
            print("hand-off:", handed)
            check(handed == ["hand-off received from a later copy (2 arguments): bringing the "
                             "window forward"], f"hand-off lines: {handed}")
            check(not os.path.exists(log + ".1"), "a later copy rolled the log")
            check(os.path.getsize(log) > size, "the log was replaced")
            close_main_window(close_helper, env, window, first)
        finally:
            stop(first.process)
        texts = log_lines(log)
        check(len(starting_with(texts, "start: ")) == 1, f"start lines: {texts}")
        check(texts[-1] == "end: status 0", f"last line: {texts[-1]!r}")


def log_past_1_mib_rolls_at_the_next_start(vorna, close_helper, output_dir):
    with scratch_dir("vorna-log-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        folder = log_folder(env)
        os.makedirs(folder)
        log = os.path.join(folder, "vorna.log")
        old = "2026-01-01 00:00:00.000 +00:00 an old line\n"
        with open(log, "w") as out:
            out.write(old * (ONE_MIB // len(old) + 1))
        with open(log + ".1", "w") as out:
            out.write("the oldest file\n")
        old_size = os.path.getsize(log)
        check(old_size > ONE_MIB, "the fixture is past 1 MiB")
        run_once(x, env, root, offline_command([vorna]),
                 os.path.join(output_dir, "roll.stderr.txt"), close_helper, log)
        check(os.path.getsize(log + ".1") == old_size, "vorna.log.1 is not the old log")
        texts = log_lines(log)
        check(texts[0].startswith("start: ") and texts[-1] == "end: status 0",
              f"the new log: {texts}")
        check(os.path.getsize(log) < 4096, f"the new log holds {os.path.getsize(log)} bytes")


READ_ONLY = 'mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" "$0" && exec "$@"'


def read_only_command(folder, argv):
    """argv without network, with folder read-only for it (root included): a read-only bind
    mount in a mount namespace of its own."""
    probe = subprocess.run(["unshare", "-m", "-n", "--", "sh", "-c", READ_ONLY, folder, "sh",
                            "-c", f"! touch {folder}/x"], capture_output=True, text=True)
    check(probe.returncode == 0, f"no read-only folder could be made: {probe.stderr}")
    return ["unshare", "-m", "-n", "--", "sh", "-c", READ_ONLY, folder] + list(argv)


def read_only_state_folder_costs_nothing(vorna, close_helper, output_dir):
    with scratch_dir("vorna-log-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        folder = log_folder(env)
        os.makedirs(folder)
        program = run_once(x, env, root, read_only_command(folder, [vorna]),
                           os.path.join(output_dir, "read-only.stderr.txt"), close_helper)
        check(os.listdir(folder) == [], f"the folder holds {os.listdir(folder)}")
        check(program.stderr() == "", f"standard error: {program.stderr()!r}")


def window_state_save_failure_is_logged(vorna, close_helper, output_dir):
    with scratch_dir("vorna-log-e2e-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        log = os.path.join(log_folder(env), "vorna.log")
        config = os.path.join(env["XDG_CONFIG_HOME"], IDENTIFIER)
        os.makedirs(config)
        run_once(x, env, root, read_only_command(config, [vorna]),
                 os.path.join(output_dir, "state-read-only.stderr.txt"), close_helper)
        texts = log_lines(log)
        print("log:", *texts, sep="\n  ")
        failed = starting_with(texts, "window state not saved: ")
        check(len(failed) == 1 and "Read-only file system" in failed[0] and
              texts[-2:] == [failed[0], "end: status 0"], f"the log: {texts}")


CASES = {
    "window-state-save-failure-is-logged": window_state_save_failure_is_logged,
    "offline-run-is-logged": offline_run_is_logged,
    "hand-off-is-logged-by-the-running-copy": hand_off_is_logged_by_the_running_copy,
    "log-past-1-mib-rolls-at-the-next-start": log_past_1_mib_rolls_at_the_next_start,
    "read-only-state-folder-costs-nothing": read_only_state_folder_costs_nothing,
}

if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    os.makedirs(sys.argv[4], exist_ok=True)
    sys.exit(run_case(CASES, sys.argv[1], *sys.argv[2:]))
