"""Second start of vorna (exec to exit 0 after the hand-off) against the dynamic-linking floor.

Usage: second_start_bench.py VORNA LINK_FLOOR [RUNS]
Starts Xvfb and a first copy (without network), then times RUNS (default 15) second starts
and RUNS starts of the floor program, alternating, and prints the medians.
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests",
                                "e2e", "support"))
from xsession import XSession, fresh_home, offline_command, stop, wait_for  # noqa: E402


def timed(argv, env, cwd):
    start = time.perf_counter()
    status = subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL).returncode
    return time.perf_counter() - start, status


def libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    return {line.split()[0] for line in out.splitlines() if line.strip()}


def main():
    vorna, floor = (os.path.abspath(path) for path in sys.argv[1:3])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 15
    missing = libraries(vorna) - libraries(floor)
    if missing:
        print(f"warning: the floor program lacks {sorted(missing)}")
    root = tempfile.mkdtemp(prefix="vorna-bench-")
    try:
        with XSession(1920, 1080) as x:
            env = x.env(fresh_home(root))
            first = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for("the first copy's window", lambda: x.windows_named("^VORNA$"), 60)
                second_times, floor_times = [], []
                for _ in range(runs):
                    elapsed, status = timed([vorna, "--bench"], env, root)
                    if status != 0:
                        raise SystemExit(f"second start ended with status {status}")
                    second_times.append(elapsed)
                    elapsed, _ = timed([floor], env, root)
                    floor_times.append(elapsed)
            finally:
                stop(first)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    second = statistics.median(second_times) * 1000
    base = statistics.median(floor_times) * 1000
    print(f"runs: {runs}")
    print(f"second start (exec to exit 0), median: {second:.1f} ms "
          f"(min {min(second_times) * 1000:.1f}, max {max(second_times) * 1000:.1f})")
    print(f"link floor (same libraries, exits), median: {base:.1f} ms "
          f"(min {min(floor_times) * 1000:.1f}, max {max(floor_times) * 1000:.1f})")
    print(f"above the floor: {second - base:.1f} ms")


if __name__ == "__main__":
    main()
