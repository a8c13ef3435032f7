"""Second start of vorna (exec to exit 0 after the hand-off) against a trivial C++ program.

Usage: second_start_bench.py VORNA TRIVIAL [RUNS] [OTHER_VORNA...]
Starts Xvfb and a first copy of VORNA (without network), lets it settle, runs a few untimed
warm-up rounds, then runs RUNS (default 21) rounds;
each round starts VORNA as a later copy, TRIVIAL, and each OTHER_VORNA (e.g. an older build,
which hands off to the same running copy) in turn. Prints the medians. The environment
variable VORNA_BEFORE adds one OTHER_VORNA.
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


SETTLE_SECONDS = 3.0
WARM_UP_ROUNDS = 3


def timed(argv, env, cwd):
    """Wall time from exec to exit, the exit status, and the CPU time (user + system) the
    process used: on a busy machine the CPU time shows the program's own cost more steadily."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    _, raw_status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(raw_status)
    return elapsed, process.returncode, usage.ru_utime + usage.ru_stime


def summary(times):
    ms = [t * 1000 for t in times]
    return f"median {statistics.median(ms):.1f} ms (min {min(ms):.1f}, max {max(ms):.1f})"


def main():
    vorna, trivial = (os.path.abspath(path) for path in sys.argv[1:3])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 21
    others = [os.path.abspath(path) for path in sys.argv[4:]]
    if os.environ.get("VORNA_BEFORE"):
        others.append(os.path.abspath(os.environ["VORNA_BEFORE"]))
    programs = [("second start", vorna, True), ("trivial C++ program", trivial, False)]
    programs += [(f"second start of {path}", path, True) for path in others]
    times = {label: [] for label, _, _ in programs}
    cpu = {label: [] for label, _, _ in programs}
    root = tempfile.mkdtemp(prefix="vorna-bench-")
    try:
        with XSession(1920, 1080) as x:
            env = x.env(fresh_home(root))
            first = subprocess.Popen(offline_command([vorna]), env=env, cwd=root,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for("the first copy's window", lambda: x.windows_named("^VORNA$"), 60)
                # A second start comes while the first copy is idle, not while it is still
                # loading its page: let it settle, and warm the file cache for every program.
                time.sleep(SETTLE_SECONDS)
                for _ in range(WARM_UP_ROUNDS):
                    for _, program, _ in programs:
                        timed([program, "--warm-up"], env, root)
                for _ in range(runs):
                    for label, program, hands_off in programs:
                        elapsed, status, used = timed([program, "--bench"], env, root)
                        if hands_off and status != 0:
                            raise SystemExit(f"{label} ended with status {status}")
                        times[label].append(elapsed)
                        cpu[label].append(used)
            finally:
                stop(first)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"rounds: {runs}, interleaved")
    for label, _, _ in programs:
        print(f"{label}: wall {summary(times[label])}; CPU {summary(cpu[label])}")
    base = statistics.median(times["trivial C++ program"]) * 1000
    cpu_base = statistics.median(cpu["trivial C++ program"])
    for label, _, hands_off in programs:
        if hands_off:
            print(f"{label}, above the trivial program: "
                  f"{statistics.median(times[label]) * 1000 - base:.1f} ms wall, "
                  f"{(statistics.median(cpu[label]) - cpu_base) * 1000:.1f} ms CPU")


if __name__ == "__main__":
    main()
