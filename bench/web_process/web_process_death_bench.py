"""The window's web content process killed again and again: how long until the page is painted
again in a new process (kill to the page's first presented frame), and the program's memory
before and after.

Usage: web_process_death_bench.py VORNA_TEST_FLAVOUR CLOSE_HELPER [KILLS] [SPACING_S]
Needs what the web end-to-end tests need (root for private namespaces, the test flavour of the
program built for the loopback test service). Defaults: 20 kills, 25 s apart.
"""

import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "web"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "support"))
import web_e2e  # noqa: E402


def main():
    vorna, close_helper = sys.argv[1:3]
    kills = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    spacing = float(sys.argv[4]) if len(sys.argv) > 4 else 25.0
    output = os.path.join(os.getcwd(), "bench-web-process")

    def body(run):
        measured = web_e2e.web_process_deaths(run, kills, spacing)
        times = sorted(measured["repaint_s"])
        print(json.dumps(measured, indent=2))
        print(f"{kills} kills, {spacing:g} s apart: painted again after median "
              f"{measured['median_repaint_s']:.3f} s (min {times[0]:.3f}, max {times[-1]:.3f})")
        print(f"program RSS {measured['rss_kib_before']} KiB before, "
              f"{measured['rss_kib_after']} KiB after; with its child processes "
              f"{measured['with_children_kib_before']} KiB before, "
              f"{measured['with_children_kib_after']} KiB after")

    return web_e2e.run_in_private_session("web-process-death-bench", body, vorna, close_helper,
                                          output)


if __name__ == "__main__":
    sys.exit(main())
