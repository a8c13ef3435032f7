#!/usr/bin/env python3
"""Start, page shown, close — again and again, with the real program in a real window.

Each run starts the program without network (the offline page), waits until the page is
painted, lets a later copy hand off to it, asks the window to close and waits for the process
to end. Every run must end with 0 within 30 s of its close request and leave a window-state file
that parses and holds "main". A run that does not end is a failure carrying its stacks.

Usage: close_cycles.py VORNA CLOSE_HELPER OUTPUT_DIR [CYCLES]
Prints the time from each close request to the end of the process (median and worst); the
bench (bench/close_time) runs it with more cycles.
"""
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (check, Fail, XSession, fresh_home, hex_color, offline_command,  # noqa: E402
                      await_end, scratch_dir, stop, wait_for)

BUTTON_CYAN = hex_color("#38d5f7")
IDENTIFIER = "id.dunvalestudio.vorna"
CLOSE_LIMIT = 30


def one_cycle(x, vorna, close_helper, env, root, output_dir, cycle):
    """One start-shown-close run; returns the seconds from the close request to the end."""
    stderr_path = os.path.join(output_dir, f"close-cycle-{cycle}.stderr.txt")
    with open(stderr_path, "w") as stderr:
        program = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        windows = wait_for('a window titled "VORNA"',
                           lambda: x.windows_named("^VORNA$") or program.poll() is not None, 60)
        check(program.poll() is None, f"cycle {cycle}: ended early with {program.returncode}: "
              + open(stderr_path).read())
        window = windows[0]
        left, top, width, height = x.geometry(window)
        shot = os.path.join(root, "cycle.png")
        wait_for(f"cycle {cycle}: the offline page painted",
                 lambda: x.screenshot(shot).find(BUTTON_CYAN, left + width // 2 - 250,
                                                 top + height // 2 - 250, left + width // 2 + 250,
                                                 top + height // 2 + 250, step=3), 60, 0.3)
        later = subprocess.run(offline_command([vorna, "--cycle", str(cycle)]), env=env,
                               cwd=root, capture_output=True, text=True, timeout=60)
        check(later.returncode == 0, f"cycle {cycle}: the later copy ended with "
              f"{later.returncode}: {later.stderr}")
        result = subprocess.run([close_helper, str(window)], env=env, capture_output=True,
                                text=True)
        asked = time.monotonic()
        check(result.returncode == 0, f"cycle {cycle}: close request failed: {result.stderr}")
        status = await_end(program, CLOSE_LIMIT, f"close cycle {cycle}", output_dir, stderr_path)
        ended = time.monotonic() - asked
        check(status == 0, f"cycle {cycle}: ended with {status}: " + open(stderr_path).read())
        state = os.path.join(env["XDG_CONFIG_HOME"], IDENTIFIER, ".window-state.json")
        try:
            with open(state) as text:
                record = json.load(text)
        except (OSError, ValueError) as error:
            raise Fail(f"cycle {cycle}: the window-state file does not parse: {error}")
        check("main" in record, f"cycle {cycle}: the window-state file holds no main: {record}")
        return ended
    finally:
        stop(program)


def run_cycles(vorna, close_helper, output_dir, cycles):
    """Runs the cycles in one display and home; returns the close-to-end times."""
    os.makedirs(output_dir, exist_ok=True)
    times = []
    with scratch_dir("vorna-cycles-") as root, XSession(1920, 1080) as x:
        env = x.env(fresh_home(root))
        for cycle in range(1, cycles + 1):
            times.append(one_cycle(x, vorna, close_helper, env, root, output_dir, cycle))
    return times


def describe(times):
    return (f"close request to end, {len(times)} runs: median {statistics.median(times):.3f} s, "
            f"worst {max(times):.3f} s")


def main():
    if len(sys.argv) not in (4, 5):
        print(__doc__)
        return 2
    vorna, close_helper, output_dir = sys.argv[1:4]
    cycles = int(sys.argv[4]) if len(sys.argv) == 5 else 20
    try:
        times = run_cycles(vorna, close_helper, output_dir, cycles)
    except Fail as failure:
        print(f"FAIL close-cycles: {failure}", file=sys.stderr)
        return 1
    print(describe(times))
    print(f"PASS close-cycles ({cycles} cycles)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
