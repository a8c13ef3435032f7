#!/usr/bin/env python3
"""Second start of the Windows program under Wine (exec to exit 0 after the hand-off) against a
trivial static .exe, and what the difference is spent on.

Usage: wine_second_start_bench.py BUILD_DIR [ROUNDS]   (the windows preset's build directory)

Uses the Wine test runner's fresh prefix, persistent wineserver and private Xvfb. The first copy
runs with Microsoft's WebView2Loader.dll, which finds no runtime in the fresh prefix, so it stays
in its missing-runtime dialog with the guard armed and answers hand-offs from the dialog's loop.
Then ROUNDS (default 21) rounds each start the program as a later copy and the trivial .exe, in
turn, and the medians are printed. One further later copy runs with Wine's DLL-load trace, to
list what it loads beyond the trivial program. The environment variable VORNA_BEFORE names an
older vorna.exe to time in the same rounds (it hands off to the same running copy).
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tests" / "e2e" / "wine"))
from run_wine_tests import Run  # noqa: E402


def timed(run, *args):
    started = time.perf_counter()
    result = run.wine(*args, timeout=120)
    return time.perf_counter() - started, result.returncode


def loaded_dlls(run, *args):
    """The DLLs Wine loads for one start, in order, with the seconds since the first one."""
    env = dict(run.env)
    env["WINEDEBUG"] = "+timestamp,+loaddll"
    result = subprocess.run(["wine", *map(str, args)], env=env, capture_output=True, text=True,
                            errors="replace", timeout=120)
    loads = []
    for line in result.stderr.splitlines():
        match = re.match(r"\s*([0-9.]+):.*Loaded L\"([^\"]+)\".*: (\w+)", line)
        if match:
            loads.append((float(match.group(1)), Path(match.group(2).replace("\\\\", "/")
                                                     .replace("\\", "/")).name.lower(),
                          match.group(3)))
    return loads


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    run = Run(build)
    try:
        run.start()
        trivial = run.work / "trivial.exe"
        subprocess.run(["x86_64-w64-mingw32-g++", "-O2", "-static", "-o", str(trivial),
                        str(HERE / "trivial_windows.cpp")], check=True)
        loader = build / "WebView2Loader.dll"
        program = run.program_copy("bench", loader)
        before = None
        if os.environ.get("VORNA_BEFORE"):
            before = run.work / "before" / "vorna.exe"
            before.parent.mkdir()
            shutil.copy(os.environ["VORNA_BEFORE"], before)
            shutil.copy(loader, before.parent / "WebView2Loader.dll")
        first = run.wine_background(program)
        try:
            # The dialog is up once the reader finds it; the guard was armed before it.
            run.wine(build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "read", timeout=120)
            warm_status = timed(run, program, "--warm-up")[1]
            if warm_status != 0:
                raise SystemExit(f"a later copy ended with {warm_status}, not 0")
            timed(run, trivial)
            second, reference, older = [], [], []
            for _ in range(rounds):
                elapsed, status = timed(run, program, "--bench")
                if status != 0:
                    raise SystemExit(f"a later copy ended with {status}")
                second.append(elapsed * 1000)
                reference.append(timed(run, trivial)[0] * 1000)
                if before is not None:
                    elapsed, status = timed(run, before, "--bench")
                    if status != 0:
                        raise SystemExit(f"a later copy of the older program ended with {status}")
                    older.append(elapsed * 1000)
            program_loads = loaded_dlls(run, program, "--trace")
            trivial_loads = loaded_dlls(run, trivial)
        finally:
            run.wine(build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "ok", timeout=60)
            try:
                first.communicate(timeout=60)
            except subprocess.TimeoutExpired:
                first.kill()
                first.wait()
    finally:
        run.stop()

    def line(label, values):
        return (f"{label}: median {statistics.median(values):.0f} ms "
                f"(min {min(values):.0f}, max {max(values):.0f})")
    print(f"rounds: {rounds}, interleaved; every start includes Wine's own process start")
    print(line("second start of vorna.exe (exec to exit 0)", second))
    print(line("trivial static .exe", reference))
    print(f"difference of the medians: {statistics.median(second) - statistics.median(reference):.0f} ms")
    if older:
        print(line(f"second start of {os.environ['VORNA_BEFORE']}", older))
        print(f"its difference of the medians: "
              f"{statistics.median(older) - statistics.median(reference):.0f} ms")
    extra = [load for load in program_loads if load[1] not in {name for _, name, _ in trivial_loads}]
    print(f"DLLs the trivial .exe loads: {len(trivial_loads)}; a later copy of vorna.exe: "
          f"{len(program_loads)}")
    if program_loads:
        start = program_loads[0][0]
        print("loaded only by the later copy (seconds after the first DLL load, builtin/native):")
        for stamp, name, kind in extra:
            print(f"  {stamp - start:7.3f}  {name} ({kind})")
        print(f"  last DLL load of the later copy at {program_loads[-1][0] - start:.3f} s")


if __name__ == "__main__":
    main()
