"""A start while the running copy's shut-down is held open: how long until the one window
appears, for several hold times (the later copy waits for the lock, then starts as the first
copy).

Usage: shutdown_race_bench.py VORNA CLOSE_HELPER HOLD_APP [RUNS]
"""

import os
import statistics
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "single_instance"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "support"))
import second_start_test  # noqa: E402


def main():
    vorna, close_helper, hold_app = (os.path.abspath(p) for p in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    output = tempfile.mkdtemp(prefix="vorna-bench-race-")
    for hold_ms in (0, 1000, 3000):
        times = [second_start_test.start_during_shut_down(vorna, close_helper, output, hold_app,
                                                          hold_ms) for _ in range(runs)]
        print(f"shut-down held {hold_ms} ms: window after median {statistics.median(times):.3f} s "
              f"(min {min(times):.3f}, max {max(times):.3f}, {runs} runs)", flush=True)


if __name__ == "__main__":
    main()
