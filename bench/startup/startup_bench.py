"""Start-up time and memory of the program against WebKitGTK's own MiniBrowser.

Both show the same offline page on the same private X display (Xvfb, no window manager),
without network, each run from a fresh HOME. Neither program is changed or told it is being
measured: "page shown" is the first moment the page's cyan button (#38d5f7) is on the screen,
read from outside through the X server, which comes right after the engine's load-finished
(the page is tiny and has nothing to wait for). Memory is the peak PSS sampled every 50 ms
until 3 s after the page shows: of the program's own process, and of its whole process tree
(the engine's web and network processes included).

Usage: startup_bench.py VORNA PROBE SOURCE_DIR [RUNS]
"""

import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"
BUTTON_CYAN = "38d5f7"


def start_xvfb():
    """Xvfb on a free display from a high range, away from the numbers other tools crowd."""
    for _ in range(30):
        number = random.randint(200, 899)
        if os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp", "-noreset"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        env = dict(os.environ, DISPLAY=f":{number}")
        for _ in range(300):
            if xvfb.poll() is not None:
                break
            if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
                return xvfb, f":{number}"
            time.sleep(0.05)
        xvfb.kill()
        xvfb.wait()
    raise RuntimeError("Xvfb did not start")


def offline(argv):
    if subprocess.run(["unshare", "-n", "true"], capture_output=True).returncode == 0:
        return ["unshare", "-n", "--"] + argv
    return argv


def page_copy(source_dir, root):
    """The offline page as files, for MiniBrowser: its placeholders filled in."""
    folder = os.path.join(root, "page")
    os.makedirs(folder)
    for name in ("index.html", "offline.js"):
        with open(os.path.join(source_dir, "src", name), encoding="utf-8") as f:
            text = f.read()
        text = text.replace("__PAGE_STYLE_NONCE__", "1").replace("@VORNA_SERVICE_HOST@",
                                                                   "app.vornasaham.com")
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)
    return "file://" + os.path.join(folder, "index.html")


def measure(probe, argv, display):
    root = tempfile.mkdtemp(prefix="vorna-bench-")
    try:
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display,
               "HOME": root, "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
        for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            env[key] = os.path.join(root, key.lower())
            os.makedirs(env[key], mode=0o700)
        result = subprocess.run([probe, BUTTON_CYAN, "60", "3", "--"] + offline(argv), env=env,
                                capture_output=True, text=True, cwd=root, timeout=120)
        values = dict(item.split("=") for item in result.stdout.split())
        if result.returncode != 0 or int(values.get("paint_ms", -1)) < 0:
            raise RuntimeError(f"{argv[0]} never showed the page: {result.stderr}")
        return {key: int(value) for key, value in values.items()}
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    vorna, probe, source_dir = (os.path.abspath(path) for path in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 7
    xvfb, display = start_xvfb()
    page_root = tempfile.mkdtemp(prefix="vorna-bench-page-")
    try:
        page_url = page_copy(source_dir, page_root)
        subjects = {"vorna": [os.path.abspath(vorna)], "MiniBrowser": [MINIBROWSER, page_url]}
        samples = {name: [] for name in subjects}
        for name, argv in subjects.items():  # one warm-up each: the file cache, not the program
            measure(probe, argv, display)
        for _ in range(runs):  # interleaved, so drift on the machine hits both alike
            for name, argv in subjects.items():
                samples[name].append(measure(probe, argv, display))
        print(f"Median of {runs} runs each (time from exec to the offline page on screen; "
              "peak PSS)")
        print(f"{'program':<12} {'page shown ms':>14} {'PSS process MiB':>16} "
              f"{'PSS tree MiB':>13}")
        for name, runs_of in samples.items():
            shown = statistics.median(r["paint_ms"] for r in runs_of)
            main_pss = statistics.median(r["pss_main_kib"] for r in runs_of) / 1024
            tree_pss = statistics.median(r["pss_tree_kib"] for r in runs_of) / 1024
            print(f"{name:<12} {shown:>14.0f} {main_pss:>16.1f} {tree_pss:>13.1f}")
        for name, runs_of in samples.items():
            print(f"{name} page shown, each run (ms): "
                  + " ".join(str(r["paint_ms"]) for r in runs_of))
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(page_root, ignore_errors=True)


if __name__ == "__main__":
    main()
