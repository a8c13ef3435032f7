#!/usr/bin/env python3
"""Time from a close request to the end of the process, median and worst over many runs of
the whole program (start, page shown, later copy hands off, close).

Usage: close_time_bench.py linux VORNA CLOSE_HELPER [CYCLES]
       close_time_bench.py wine WINDOWS_BUILD_DIR [CYCLES]

linux: the real program in a real window on Xvfb (tests/e2e/window/close_cycles.py).
wine:  vorna.exe with the scripted WebView2 runtime keeping page requests in flight, in the Wine
       test runner's fresh prefix (its test_close_cycles). CYCLES defaults to 100.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("linux", "wine"):
        print(__doc__)
        return 2
    if sys.argv[1] == "linux":
        if len(sys.argv) not in (4, 5):
            print(__doc__)
            return 2
        sys.path.insert(0, str(ROOT / "tests" / "e2e" / "window"))
        import close_cycles
        cycles = int(sys.argv[4]) if len(sys.argv) == 5 else 100
        with tempfile.TemporaryDirectory(prefix="vorna-close-bench-") as output:
            times = close_cycles.run_cycles(os.path.abspath(sys.argv[2]),
                                            os.path.abspath(sys.argv[3]), output, cycles)
        print("linux, real window on Xvfb: " + close_cycles.describe(times))
        return 0
    cycles = sys.argv[3] if len(sys.argv) == 4 else "100"
    # The runner prints the median and worst itself, and a failed check for any run that
    # did not end.
    return subprocess.run([sys.executable, str(ROOT / "tests" / "e2e" / "wine" / "run_wine_tests.py"),
                           sys.argv[2], "test_close_cycles"],
                          env=dict(os.environ, VORNA_CLOSE_CYCLES=cycles)).returncode


if __name__ == "__main__":
    sys.exit(main())
