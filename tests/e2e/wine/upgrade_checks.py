"""The signed installer under Wine, and an upgrade or removal while VORNA runs.

check_signed_install_and_upgrade(run) takes the Wine runner's Run: it installs, checks the
installed files' signatures against the test root named by VORNA_TEST_SIGNING_CA (when the build
was signed with the throw-away key), then upgrades over a running copy (closed, its window state
saved, the new program started), meets a copy that does not answer (a silent install or removal
ends with 2 and changes nothing) and removes the program while it runs. The running copies get
the scripted runtime's loader, so that they have a main window to close.
"""
import hashlib
import os
import shutil
import subprocess
import time

IDENTIFIER = "id.dunvalestudio.vorna"


def _verify(path, ca=None):
    command = ["osslsigncode", "verify"] + (["-CAfile", str(ca)] if ca else []) + ["-in", str(path)]
    result = subprocess.run(command, capture_output=True, text=True, errors="replace", timeout=120)
    return result.returncode, result.stdout + result.stderr


def _folder_snapshot(folder):
    return {p.name: (hashlib.sha256(p.read_bytes()).hexdigest(), p.stat().st_mtime_ns)
            for p in sorted(folder.iterdir())}


def _wait_for(log, text, seconds, process):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline and process.poll() is None:
        if log.exists() and text in log.read_text(errors="replace").splitlines():
            return True
        time.sleep(0.2)
    return False


def _run_setup(run, *args, timeout=180):
    """Runs an installer or uninstaller to its end and gives its status. Its output is not
    captured: a program it starts inherits its handles and would hold a pipe open."""
    try:
        return subprocess.run(["wine", *map(str, args)], env=run.env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        print(f"# timed out after {timeout} s: {' '.join(map(str, args))}", flush=True)
        return None


def check_signed_install_and_upgrade(run):
    started = time.monotonic()
    setup = run.build / "vorna-0.1.0-setup.exe"
    user = run.windows_user_folder()
    local = user / "AppData" / "Local" / "Programs" / "VORNA"
    windows_local = f"C:\\users\\{user.name}\\AppData\\Local\\Programs\\VORNA"
    state = user / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
    fake_loader = run.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
    reader = run.build / "wine-tests" / "dialog_reader.exe"
    installed = run.wine(setup, "/S", timeout=120)
    run.check(installed.returncode == 0 and (local / "vorna.exe").is_file(),
              f"the installer installs silently ({installed.returncode})")

    ca = os.environ.get("VORNA_TEST_SIGNING_CA")
    if ca:
        for name in ("vorna.exe", "uninstall.exe"):
            status, output = _verify(local / name, ca)
            run.check(status == 0 and "Signature verification: ok" in output,
                      f"the installed {name} verifies against the test root ({status})")
        status, output = _verify(local / "WebView2Loader.dll")
        stored = [line.split(":")[1].strip() for line in output.splitlines()
                  if line.startswith(("Current message digest", "Calculated message digest"))]
        run.check(len(stored) == 2 and stored[0] == stored[1] and "CN=Microsoft Corporation" in output,
                  "the installed loader carries Microsoft's signature, digests equal")
    else:
        print("# unsigned build: the installed files' signatures are not checked", flush=True)

    def start_running_copy(name, **env):
        shutil.copy(fake_loader, local / "WebView2Loader.dll")
        log = run.work / f"{name}.log"
        run.env.update({"VORNA_FAKE_WEBVIEW2_LOG": str(log), **env})
        try:
            # No pipes: a process the copy makes Wine start (a driver host) may inherit them and
            # hold them open after the copy has ended.
            process = subprocess.Popen(["wine", str(local / "vorna.exe")], env=dict(run.env),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        finally:
            for key in ("VORNA_FAKE_WEBVIEW2_LOG", *env):
                run.env.pop(key, None)
        return process, log

    def ended(process, seconds=60):
        try:
            process.wait(timeout=seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            return None
        return process.returncode

    # Upgrade over a running copy: closed as its window's close would, then replaced.
    state.unlink(missing_ok=True)
    running, log = start_running_copy("upgrade-running")
    try:
        run.check(_wait_for(log, "page played", 90, running), "the installed program runs with its window")
        begun = time.monotonic()
        upgrade = _run_setup(run, setup, "/S")
        took = time.monotonic() - begun
        status = ended(running)
        run.check(upgrade == 0 and status == 0,
                  f"an upgrade closes the running copy, which ends with 0, and installs "
                  f"({upgrade}, {status}, {took:.1f} s)")
        run.check(state.is_file() and '"main"' in state.read_text(),
                  "the closed copy saved its window state")
        run.check((local / "vorna.exe").read_bytes() == (run.build / "vorna.exe").read_bytes() and
                  (local / "WebView2Loader.dll").read_bytes() == run.sdk_loader().read_bytes(),
                  "the program folder holds the new program and Microsoft's loader again")
        # The new program was started; with Microsoft's loader and no runtime here, its window
        # is the missing-runtime dialog.
        shown = run.wine(reader, "vorna.exe", "read", timeout=120)
        run.check("title: Error" in shown.stdout, "the upgrade starts the new program, which shows its window")
        run.wine(reader, "vorna.exe", "ok", timeout=60)
    finally:
        if running.poll() is None:
            running.kill()
            running.wait()

    # A copy that does not answer: nothing is replaced or removed.
    hung, log = start_running_copy("upgrade-hung", VORNA_FAKE_WEBVIEW2_HANG="90000")
    try:
        run.check(_wait_for(log, "hanging", 90, hung), "a running copy stops answering")
        before = _folder_snapshot(local)
        begun = time.monotonic()
        upgrade = _run_setup(run, setup, "/S")
        took = time.monotonic() - begun
        run.check(upgrade == 2 and _folder_snapshot(local) == before,
                  f"beside a copy that does not answer, a silent install ends with 2 and the "
                  f"program folder is unchanged ({upgrade}, {took:.1f} s)")
        removal = _run_setup(run, local / "uninstall.exe", "/S", f"_?={windows_local}")
        run.check(removal == 2 and _folder_snapshot(local) == before,
                  f"and so does a silent removal ({removal})")
    finally:
        hung.kill()
        hung.wait()

    # Removal while the program runs: closed first, then removed.
    running, log = start_running_copy("uninstall-running")
    try:
        run.check(_wait_for(log, "page played", 90, running), "the installed program runs again")
        removal = _run_setup(run, local / "uninstall.exe", "/S", f"_?={windows_local}")
        status = ended(running)
        left = sorted(p.name for p in local.iterdir()) if local.is_dir() else []
        run.check(removal == 0 and status == 0 and left in ([], ["uninstall.exe"]),
                  f"a removal closes the running copy (ends with {status}) and removes the program "
                  f"({removal}, left {left})")
    finally:
        if running.poll() is None:
            running.kill()
            running.wait()
        shutil.rmtree(local, ignore_errors=True)
    print(f"# signed install, upgrade and removal checks took {time.monotonic() - started:.0f} s",
          flush=True)
