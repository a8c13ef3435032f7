#!/usr/bin/env python3
"""The Windows program under Wine: resources, start-up failures, Microsoft's loader meeting a
machine without the WebView2 runtime (the missing-runtime dialog), the installer whole, 150 %,
the single-instance hand-off, the Winsock probe, the system-handler launch and the Win32 shell
with a test engine (window, folders, window-state round trip).

Usage: run_wine_tests.py BUILD_DIR [TEST ...]
  BUILD_DIR: the windows preset's build directory; TEST: run only these (method names, e.g.
  test_close_cycles; VORNA_CLOSE_CYCLES sets its number of cycles, 20 by default)

A fresh 64-bit prefix is made for the run; one persistent wineserver serves every Wine process
of the run; the display is a private Xvfb; a fake xdg-open first on PATH records what Wine's
browser hand-off receives.
"""
import ctypes
import json
import os
import re
import shutil
import traceback
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import pe_resources  # noqa: E402
import upgrade_checks  # noqa: E402

SOURCE_ROOT = HERE.parents[2]
IDENTIFIER = "id.dunvalestudio.vorna"
DOWNLOAD_PAGE = "https://developer.microsoft.com/en-us/microsoft-edge/webview2/"
DIALOG_TEXT = ("Could not find the WebView2 Runtime.\n\n"
               "Make sure it is installed or download it from "
               f'<A href="{DOWNLOAD_PAGE}">{DOWNLOAD_PAGE}</A>\n\n'
               "You may have it installed on another user account, but it is not available "
               "for this one.")

# What this run cannot show, said once at the end instead of being hidden.
NOT_SHOWN = [
    "Microsoft's WebView2 runtime: it cannot be installed here. Microsoft's loader runs and finds "
    "no runtime; everything past that is checked against a scripted runtime compiled against the "
    "SDK's own header",
    "Escape closing the task dialog: Wine's task dialog ignores Escape",
    "the dark title bar: Wine's uxtheme lacks the dark-mode entry points, so the shell sees a "
    "system without dark-mode support and never asks DWM (Windows draws it; Wine would not)",
    "high contrast dropping the dark frame: Wine refuses to switch high contrast on",
    "FindWindowW skipping message-only windows: Wine finds them, Windows does not",
    "the task dialog needing the manifest: Wine shows one without it, so the run checks that "
    "comctl32 6.0 came from the side-by-side store instead",
    "per-monitor DPI changes (WM_DPICHANGED): Wine has one DPI for every monitor, set for the "
    "whole prefix (LogPixels); the run checks 150 % that way",
    "Windows refusing a DPI awareness asked after the first window: Wine accepts it late and tells "
    "per-monitor v2 from v1 only by awareness; the run reads the hand-off window's awareness and "
    "traces the order of the calls instead",
    "User Interface Privilege Isolation and integrity levels: Wine has no UIPI, reports high "
    "integrity for every token and ignores a level set on one. A normal copy runs with Wine's "
    "limited (linked) token, its integrity question answered medium by the launcher; an elevated "
    "copy is played by a mutex made the program's way whose creator the later copy is not; "
    "another account by a restricted token whose groups only deny (Wine keeps its user SID "
    "enabled, and grants a mutex's owner SYNCHRONIZE whatever the descriptor says)",
    "monitors of different DPI at once: Wine has one DPI for all; a start at one DPI after a run "
    "at another plays the monitor that changed",
    "what the runtime does with IsVisible (hiding the page, throttling its timers): the scripted "
    "runtime logs the calls",
    "other software holding the window-state file (scanners, the indexer): played by a Windows "
    "process that opens it without FILE_SHARE_DELETE",
]


def keep_address_space_fixed():
    """Every program started from here on (Wine's, and the runner's own) gets a fixed address
    space layout. Debian's Wine has no preloader to reserve the shared user data page
    (0x7ffe0000) before the C library places its heap, and with a randomized heap start (up to
    1 GiB above the loader) the heap sometimes covers it: the process then dies at start with
    "failed to map the shared user data" -- about once in 500 starts, and a run starts hundreds
    of programs. Windows has no such failure, so it is kept out of the run."""
    libc = ctypes.CDLL(None, use_errno=True)
    query, addr_no_randomize = 0xFFFFFFFF, 0x0040000
    current = libc.personality(query)
    if current == -1 or libc.personality(current | addr_no_randomize) == -1:
        raise OSError(ctypes.get_errno(), "personality(ADDR_NO_RANDOMIZE) was refused")


class Run:
    def __init__(self, build):
        self.build = build
        self.passed = 0
        self.failed = 0
        self.started = 0  # programs started, naming their output files
        self.work = Path(tempfile.mkdtemp(prefix="vorna-wine-"))
        self.artifacts = build / "wine-tests" / "artifacts"
        self.artifacts.mkdir(parents=True, exist_ok=True)
        self.xvfb = None
        self.wineserver = None
        self.xdg_log = self.work / "xdg-open.log"
        home = self.work / "home"
        home.mkdir()
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": str(self.work / "prefix"),
            "WINEARCH": "win64",
            "WINEDLLOVERRIDES": "mscoree,mshtml=",
            "WINEDEBUG": "-all",
            "HOME": str(home),
            "XDG_CONFIG_HOME": str(home / ".config"),
            "XDG_DATA_HOME": str(home / ".local/share"),
            "PATH": f"{HERE / 'fake-xdg-open'}:{os.environ.get('PATH', '/usr/bin:/bin')}",
            "VORNA_FAKE_XDG_OPEN_LOG": str(self.xdg_log),
        })

    # --- reporting -------------------------------------------------------------------------
    def check(self, held, what):
        print(f"{'ok  ' if held else 'FAIL'} {what}", flush=True)
        if held:
            self.passed += 1
        else:
            self.failed += 1
        return held

    # --- environment -------------------------------------------------------------------------
    def start(self):
        keep_address_space_fixed()
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "2560x1600x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        display = b""
        while not display.endswith(b"\n"):
            chunk = os.read(read_end, 16)
            if not chunk:
                raise RuntimeError("Xvfb did not start")
            display += chunk
        os.close(read_end)
        self.env["DISPLAY"] = ":" + display.decode().strip()
        # A window manager, so that the screenshot shows the dialog's title bar.
        self.window_manager = None
        if shutil.which("openbox"):
            self.window_manager = subprocess.Popen(["openbox"], env=self.env,
                                                   stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL)
        # One persistent wineserver for the whole run; every wine process below attaches to it.
        Path(self.env["WINEPREFIX"]).mkdir()
        self.wineserver = subprocess.Popen(["wineserver", "--persistent", "--foreground", "--debug=0"],
                                           env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
        # Wine processes started before the server listens would start a server of their own.
        prefix = os.stat(self.env["WINEPREFIX"])
        server = f"server-{prefix.st_dev:x}-{prefix.st_ino:x}/socket"
        temp = Path(tempfile.gettempdir())
        deadline = time.monotonic() + 30
        while (not [*temp.glob(f".wine-{os.getuid()}/{server}"), *temp.glob(f"wine-*/{server}")]
               and time.monotonic() < deadline and self.wineserver.poll() is None):
            time.sleep(0.05)
        if self.wineserver.poll() is not None or time.monotonic() >= deadline:
            raise RuntimeError("the persistent wineserver did not start")
        started = time.monotonic()
        subprocess.run(["wine", "wineboot", "--init"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
        print(f"# prefix ready in {time.monotonic() - started:.0f} s", flush=True)
        # The desktop stays in use between the tests' programs, as Windows' shell keeps it.
        keeper = self.build / "wine-tests" / "desktop_keeper.exe"
        self.desktop_keeper = self.wine_background(keeper) if keeper.exists() else None
        if self.desktop_keeper is not None and self.first_line(self.desktop_keeper) != "ready":
            raise RuntimeError("the desktop keeper did not start")

    def stop(self):
        if getattr(self, "desktop_keeper", None) is not None:
            self.desktop_keeper.kill()
            self.desktop_keeper.wait()
        if self.wineserver is not None:
            self.check(self.wineserver.poll() is None, "one persistent wineserver served the whole run")
            subprocess.run(["wineserver", "--kill"], env=self.env, timeout=60)
            try:
                self.wineserver.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.wineserver.kill()
        if getattr(self, "window_manager", None) is not None:
            self.window_manager.terminate()
            self.window_manager.wait(timeout=30)
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=30)
        shutil.rmtree(self.work, ignore_errors=True)

    def wine(self, *args, cwd=None, timeout=120):
        running = self.wine_background(*args, cwd=cwd)
        status, stdout, stderr = self.await_exit(running, " ".join(map(str, args)), timeout,
                                                 program=Path(str(args[0])).name)
        return subprocess.CompletedProcess(running.args, -1 if status is None else status,
                                           stdout=stdout, stderr=stderr)

    def await_exit(self, running, what, timeout, program="vorna.exe", log=None):
        """(status, stdout, stderr) of a program started with wine_background once it ended.
        One that has not ended within timeout is one failed check that names it and carries
        its threads' stacks and its own log; it is then ended and the run goes on (status
        None)."""
        try:
            running.wait(timeout)
            return running.returncode, *self.output_of(running)
        except subprocess.TimeoutExpired:
            pass
        report = self.hang_report(what, program, timeout, log)
        running.kill()
        running.wait()
        stdout, stderr = self.output_of(running)
        self.check(False, f"{what}: did not end within {timeout} s ({report})")
        for line in stderr.splitlines()[-20:]:
            print(f"# stderr: {line}", flush=True)
        return None, stdout, stderr

    def set_registry_value(self, key, name, data, kind="REG_SZ"):
        """Sets a value in the prefix's registry; a write that does not take is a failed check
        that says what reg answered, not a later check failing for a reason it cannot name."""
        result = self.wine("reg", "add", key, "/v", name, "/t", kind, "/d", data, "/f", timeout=60)
        if result.returncode != 0:
            self.check(False, f"reg add {key} {name}={data} ends with 0 ({result.returncode}: "
                              f"{(result.stdout + result.stderr).strip()[-300:]})")

    @staticmethod
    def output_of(running):
        return (running.out_path.read_text(errors="replace"),
                running.err_path.read_text(errors="replace"))

    def first_line(self, running, timeout=60):
        """The first line a program started with wine_background printed (or "" if it ended
        or went quiet first)."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = running.out_path.read_text(errors="replace")
            if "\n" in text:
                return text.split("\n", 1)[0].strip()
            if running.poll() is not None:
                break
            time.sleep(0.05)
        return running.out_path.read_text(errors="replace").strip()

    def winedbg(self, *args, commands=None, timeout=120):
        try:
            return subprocess.run(["wine", "winedbg", *map(str, args)], env=self.env,
                                  input=commands, capture_output=True, text=True,
                                  errors="replace", timeout=timeout).stdout
        except subprocess.TimeoutExpired as expired:
            return f"(winedbg did not answer within {timeout} s)\n{expired.stdout or ''}"

    def windows_pids(self, program):
        """Windows process ids of the running programs of that file name."""
        listing = self.winedbg("--command", "info proc", timeout=60)
        found = []
        for line in listing.splitlines():
            match = re.match(r"^\s*=?([0-9a-f]{8})\s+\d+\s+(?:\\_ )*'(.*)'\s*$", line)
            if match and match.group(2).lower().endswith(program.lower()):
                found.append(int(match.group(1), 16))
        return found

    def hang_report(self, what, program, timeout, log=None, why=None):
        """Keeps, for each running copy of program, a minidump and every thread's stack
        (winedbg), with the program's own log; returns where they are."""
        name = re.sub(r"[^A-Za-z0-9]+", "-", what)[:60].strip("-")
        kept = self.artifacts / f"hang-{name}-{int(time.time())}.txt"
        parts = [why or f"{what}: not ended within {timeout} s"]
        pids = self.windows_pids(program)
        if not pids:
            parts.append(f"no running {program} found")
        for wpid in pids:
            threads = self.winedbg(wpid, commands="info thread\ndetach\nquit\n")
            tids, inside = [], False
            for line in threads.splitlines():
                if re.match(r"^(Wine-dbg>)*[0-9a-f]{8} ", line):
                    inside = re.sub(r"^(Wine-dbg>)*", "", line).startswith(f"{wpid:08x}")
                elif inside and line.startswith("\t") and "<==" not in line:
                    tids.append(line.split()[0])
            stacks = self.winedbg(wpid, commands="".join(f"bt 0x{t}\n" for t in tids) +
                                  "detach\nquit\n", timeout=300)
            # And the whole process as it stands, for a closer look later (winedbg FILE.mdmp).
            dump = kept.with_suffix(f".{wpid:x}.mdmp")
            self.winedbg("--minidump", dump, wpid)
            parts.append(f"== {program} pid {wpid:x}, threads {tids}, minidump {dump.name}\n"
                         f"{self.named_frames(stacks)}")
        if log is not None and Path(log).exists():
            parts.append("== log\n" + Path(log).read_text(errors="replace"))
        kept.write_text("\n".join(parts))
        for line in "\n".join(parts[:len(pids) + 2]).splitlines()[:200]:
            print(f"# {line}", flush=True)
        return f"stacks in {kept}"

    def named_frames(self, stacks):
        """winedbg shows the program's own frames as "vorna (+0x...)": each gets the functions
        (inlined ones too) and source lines that the test copy's debugging information gives."""
        debug = self.build / "debug" / "vorna.exe"
        tool = shutil.which("x86_64-w64-mingw32-addr2line")
        offsets = sorted(set(re.findall(r"in vorna \(\+0x([0-9a-f]+)\)", stacks)))
        if not offsets or tool is None or not debug.exists():
            return stacks
        # The test copy is linked at the executable's usual image base; offsets are from it.
        image_base = 0x140000000
        result = subprocess.run([tool, "-a", "-f", "-C", "-i", "-e", str(debug)] +
                                [hex(image_base + int(offset, 16)) for offset in offsets],
                                capture_output=True, text=True, timeout=120)
        names, current = {}, None
        for line in result.stdout.splitlines():
            if re.fullmatch(r"0x[0-9a-f]+", line):
                current = int(line, 16) - image_base
                names[current] = []
            elif current is not None:
                names[current].append(line.strip())
        def name(match):
            found = names.get(int(match.group(1), 16), [])
            # Pairs of function and place, the innermost (inlined) first.
            frames = [f"{found[i]} [{Path(found[i + 1]).name}]" for i in range(0, len(found) - 1, 2)]
            return match.group(0) + (" " + " <- ".join(frames) if frames else "")
        return re.sub(r"in vorna \(\+0x([0-9a-f]+)\)", name, stacks)

    def wine_background(self, *args, cwd=None):
        # Output goes to files, not pipes: Wine hands a program's standard handles on to the
        # processes it starts (the desktop process explorer.exe among them), so the end of a
        # pipe says nothing about the end of the program. The process's own exit does.
        self.started += 1
        output = self.work / "output"
        output.mkdir(exist_ok=True)
        out_path, err_path = output / f"{self.started}.out", output / f"{self.started}.err"
        with open(out_path, "w") as out, open(err_path, "w") as err:
            running = subprocess.Popen(["wine", *map(str, args)], env=self.env, cwd=cwd,
                                       stdout=out, stderr=err)
        running.out_path, running.err_path = out_path, err_path
        return running

    def program_copy(self, name, loader=None):
        folder = self.work / name
        folder.mkdir()
        # The same program with its debugging information, for the stacks of a stuck copy.
        debug = self.build / "debug" / "vorna.exe"
        shutil.copy(debug if debug.exists() else self.build / "vorna.exe", folder)
        if loader is not None:
            shutil.copy(loader, folder / "WebView2Loader.dll")
        return folder / "vorna.exe"

    def windows_user_folder(self):
        users = Path(self.env["WINEPREFIX"]) / "drive_c" / "users"
        return users / os.environ.get("USER", "root")

    # --- tests -------------------------------------------------------------------------------
    def test_resources(self):
        pe = pe_resources.PeFile((self.build / "vorna.exe").read_bytes())
        self.check(pe.machine == 0x8664 and pe.subsystem == 2,
                   "vorna.exe is an x64 program of the GUI subsystem (no console)")
        self.check(pe.stack_reserve == 1048576, f"the main thread's stack is 1 MiB ({pe.stack_reserve})")
        runtime = [d for d in pe.imported_dlls
                   if d.lower().startswith(("libwinpthread", "libstdc++", "libgcc", "webview2loader"))]
        self.check(runtime == [], f"no compiler runtime DLL and no static loader import ({pe.imported_dlls})")
        versions = pe.find(pe_resources.RT_VERSION)
        self.check(list(versions) == [(1, 1033)], f"one version resource, id 1, language 1033 ({list(versions)})")
        info = pe_resources.version_info(next(iter(versions.values())))
        self.check(info["key"] == "VS_VERSION_INFO" and info["signature"] == 0xFEEF04BD,
                   "VS_VERSION_INFO with the fixed-part signature")
        self.check(info["file_version"] == (0, 1, 0, 0) and info["product_version"] == (0, 1, 0, 0),
                   "file and product version 0.1.0.0")
        self.check((info["flags_mask"], info["flags"], info["os"], info["type"], info["subtype"]) ==
                   (0x3F, 0, 0x40004, 1, 0), "mask 0x3F, flags 0, OS 0x40004, type 1, subtype 0")
        expected_strings = [("CompanyName", "Dunvale Studio\0"), ("FileDescription", "VORNA\0"),
                            ("FileVersion", "0.1.0\0"), ("ProductName", "VORNA\0"),
                            ("ProductVersion", "0.1.0\0")]
        self.check(info["string_tables"] == {"000004B0": expected_strings},
                   f"string table 000004B0 holds exactly the five strings ({info['string_tables']})")
        self.check(info["translations"] == [(0x0000, 0x04B0)], "translation 0x0000, 0x04B0")

        groups = pe.find(pe_resources.RT_GROUP_ICON)
        self.check(list(groups) == [(32512, 1033)], f"one icon group, id 32512, language 1033 ({list(groups)})")
        group = pe_resources.icon_group(next(iter(groups.values())))
        entries = group["entries"]
        self.check([e["id"] for e in entries] == [1, 2, 3, 4, 5, 6], "icon ids 1 to 6")
        self.check([e["width"] for e in entries] == [16, 24, 32, 48, 64, 256] and
                   all(e["width"] == e["height"] and e["bits"] == 32 and e["planes"] == 1 for e in entries),
                   "16, 24, 32, 48, 64 and 256 px square, 32 bits per pixel")
        icons = pe.find(pe_resources.RT_ICON)
        for entry in entries:
            data = icons.get((entry["id"], 1033))
            header = pe_resources.png_header(data or b"")
            self.check(header == {"width": entry["width"], "height": entry["width"], "bit_depth": 8,
                                  "colour_type": 6} and len(data) == entry["size"],
                       f"icon {entry['id']} is an 8-bit RGBA PNG of {entry['width']} px")

        manifests = pe.find(pe_resources.RT_MANIFEST)
        expected_manifest = (SOURCE_ROOT / "app/resources/vorna.manifest").read_bytes()
        self.check(manifests == {(1, 1033): expected_manifest},
                   "manifest 1, language 1033, byte for byte the Common-Controls 6.0 dependency only")
        text = expected_manifest.decode()
        self.check("requestedExecutionLevel" not in text and "dpiAware" not in text and
                   'name="Microsoft.Windows.Common-Controls"' in text and 'version="6.0.0.0"' in text and
                   'publicKeyToken="6595b64144ccf1df"' in text, "no execution level, no DPI awareness")

    def test_broken_loader(self):
        """A missing, unloadable or entry-less loader is a broken installation, never a crash."""
        entryless = self.build / "wine-tests" / "entryless-loader" / "WebView2Loader.dll"
        garbage = self.work / "garbage-loader.dll"
        garbage.write_bytes(b"MZ but nothing a loader could map" * 64)
        for name, loader in (("missing", None), ("unloadable", garbage), ("entry-less", entryless)):
            program = self.program_copy(f"{name}-loader", loader)
            result = self.wine(program, timeout=120)
            last = (result.stderr.strip().splitlines() or ["(no report)"])[-1]
            self.check(result.returncode == 101 and "WebView2Loader.dll" in result.stderr and
                       "installation is broken" in result.stderr,
                       f"WebView2Loader.dll {name}: the broken-installation report and 101 "
                       f"({result.returncode}): {last}")

    def sdk_loader(self):
        packages = self.build / "webview2-sdk" / "packages" / "microsoft.web.webview2"
        found = sorted(packages.glob("*/build/native/x64/WebView2Loader.dll"))
        return found[0] if found else None

    def test_shipped_loader(self):
        shipped = self.build / "WebView2Loader.dll"
        sdk = self.sdk_loader()
        self.check(sdk is not None and shipped.is_file() and shipped.read_bytes() == sdk.read_bytes(),
                   f"Microsoft's x64 WebView2Loader.dll from the restored SDK lies beside vorna.exe ({sdk})")
        pe = pe_resources.PeFile(shipped.read_bytes()) if shipped.is_file() else None
        self.check(pe is not None and pe.machine == 0x8664, "the loader is the x64 one")

    def test_missing_runtime(self, program=None, what="Microsoft's loader"):
        """Microsoft's loader on a machine without the runtime: it says there is none, the
        program shows the missing-runtime dialog and ends with 101 after OK."""
        if program is None:
            program = self.program_copy("sdk-loader", self.build / "WebView2Loader.dll")
        # A start that fails leaves the user's window-state file as it was.
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        state.parent.mkdir(parents=True, exist_ok=True)
        state.write_text('{\n  "main": {"width": 1234}\n}')
        os.utime(state, (1_600_000_000, 1_600_000_000))
        first = self.wine_background(program)
        try:
            read = self.wine(self.build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "read", timeout=120)
            lines = read.stdout.splitlines()
            print("# " + "\n# ".join(lines), flush=True)
            self.check("title: Error" in lines, f"{what}: no runtime, so the dialog titled Error shows")
            texts = [line.split(" | ", 1)[1].replace("\\n", "\n").replace("\\r", "").replace("\\\\", "\\")
                     for line in lines if line.startswith("child: ") and " | " in line]
            self.check(DIALOG_TEXT in texts, "the dialog shows the three texts and the link, exactly")
            self.check(any(line.startswith("child: Button | OK") for line in lines) and
                       not any(line.startswith("child: Button | ") and line != "child: Button | OK"
                               for line in lines), "one OK button")
            comctl = [line for line in lines if line.startswith("comctl32: ")]
            self.check(any("winsxs" in l.lower() and "common-controls" in l.lower() and "_6.0." in l.lower()
                           for l in comctl), f"comctl32 6.0 came from the side-by-side store ({comctl})")
            shot = self.artifacts / "missing-runtime-dialog.png"
            subprocess.run(["import", "-window", "root", "-display", self.env["DISPLAY"], str(shot)],
                           check=False, timeout=60)
            self.check(shot.exists() and shot.stat().st_size > 0, f"screenshot written: {shot}")

            # A second copy with arguments hands off to the first, which is busy in its dialog.
            started = time.monotonic()
            second = self.wine(program, "--x", "y", timeout=60)
            elapsed = time.monotonic() - started
            self.check(second.returncode == 0, f"a second copy ends with 0 ({second.returncode}) after {elapsed:.2f} s")
            print(f"# the second copy took {elapsed:.2f} s, Wine's process start included", flush=True)

            # The link goes to the default handler; the dialog stays.
            link = self.wine(self.build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "link", timeout=60)
            opened = self.wait_for_xdg_open(DOWNLOAD_PAGE)
            self.check(link.returncode == 0 and opened,
                       "the link opens the download page with the default handler")
            still_there = self.wine(self.build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "read", timeout=60)
            self.check("title: Error" in still_there.stdout, "the dialog stays open after the link")

            ok = self.wine(self.build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "ok", timeout=60)
            self.check(ok.returncode == 0, "OK is pressed")
            _, _, stderr = self.await_exit(first, "the missing-runtime program after OK", 60)
            self.check(first.returncode == 101, f"after OK the program ends with 101 ({first.returncode})")
            self.check("Could not find the WebView2 Runtime" in stderr,
                       "the fatal report names the missing runtime: " + (stderr.strip().splitlines() or [""])[-1])
            self.check(state.read_text() == '{\n  "main": {"width": 1234}\n}' and
                       state.stat().st_mtime == 1_600_000_000,
                       "the failed start left the window-state file untouched")
            state.unlink()
        finally:
            if first.poll() is None:
                first.kill()
                first.wait()

    def wait_for_xdg_open(self, expected, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.xdg_log.exists():
                lines = self.xdg_log.read_text().splitlines()
                if expected in lines:
                    return True
            time.sleep(0.2)
        print(f"# xdg-open received: {self.xdg_log.read_text() if self.xdg_log.exists() else 'nothing'}")
        return False

    def test_handoff_payload(self):
        record = self.work / "handoff.bin"
        recorder = self.wine_background(self.build / "wine-tests" / "handoff_recorder.exe", record)
        try:
            ready = self.first_line(recorder)
            self.check(ready == "ready", "a stand-in running copy holds the names")
            program = self.program_copy("handoff")
            folder = self.work / "start here"
            folder.mkdir()
            result = self.wine(program, "--x", "y z", "", "ä|b", cwd=folder, timeout=60)
            self.check(result.returncode == 0, f"the later copy ends with 0 after the hand-off ({result.returncode})")
            self.await_exit(recorder, "the stand-in running copy", 30, program="handoff_recorder.exe")
            data = record.read_bytes() if record.exists() else b""
            tag, _, payload = data.partition(b"\n")
            self.check(tag == b"1542", f"WM_COPYDATA carries the tag 1542 ({tag!r})")
            self.check(payload.endswith(b"\0") and payload.count(b"\0") == 1,
                       "the payload ends in one NUL, counted in cbData")
            pieces = payload[:-1].decode("utf-8", "replace").split("|")
            expected_dir = "Z:" + str(folder).replace("/", "\\")
            print(f"# payload: {payload!r}", flush=True)
            self.check(pieces[0] == expected_dir, f"the working directory comes first ({pieces[0]!r})")
            self.check(pieces[1].lower().endswith("vorna.exe"), f"then argument 0, the program ({pieces[1]!r})")
            self.check(pieces[2:] == ["--x", "y z", "", "ä", "b"],
                       f"then every argument joined with |, unescaped ({pieces[2:]!r})")
        finally:
            if recorder.poll() is None:
                recorder.kill()
                recorder.wait()

    def test_probe(self):
        accept = socket.socket()
        accept.bind(("127.0.0.1", 0))
        accept.listen(8)
        refuse = socket.socket()
        refuse.bind(("127.0.0.1", 0))
        refused_port = refuse.getsockname()[1]
        refuse.close()  # nothing listens there any more: connections are refused
        # A listener whose accept queue is full: Linux then drops further SYNs silently.
        drop = socket.socket()
        drop.bind(("127.0.0.1", 0))
        drop.listen(0)
        fillers = []
        for _ in range(2):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(drop.getsockname())
            fillers.append(filler)
        time.sleep(0.2)
        probe = self.build / "wine-tests" / "probe_check.exe"
        try:
            cases = [("accepting", accept.getsockname()[1], "reachable"),
                     ("refusing", refused_port, "unreachable"),
                     ("dropping", drop.getsockname()[1], "unreachable")]
            for name, port, expected in cases:
                result = self.wine(probe, "127.0.0.1", port, expected, timeout=60)
                self.check(result.returncode == 0,
                           f"probe against a {name} loopback listener: {result.stdout.strip()}")
        finally:
            for s in [accept, drop, *fillers]:
                s.close()

    def test_proxy_settings(self):
        """The check goes the way the user's Internet settings say: a proxy set there is the
        address it connects to (the direct way leads nowhere: the name does not resolve)."""
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Internet Settings"

        def text(value):
            data = value.encode()
            return struct.pack("<I", len(data)) + data

        def use_proxy(server):
            # Where WinHTTP reads the user's settings, on Windows and in Wine 8 alike: the
            # DefaultConnectionSettings record (version, counter, flags direct|proxy, server,
            # bypass list, configuration script). Wine does not read the plain ProxyEnable and
            # ProxyServer values beside it.
            blob = (struct.pack("<III", 0x46, 1, 0x3) + text(server) + text("<local>") + text("")
                    + bytes(32))
            self.set_registry_value(key + r"\Connections", "DefaultConnectionSettings", blob.hex(),
                                    "REG_BINARY")

        proxy = socket.socket()
        proxy.bind(("127.0.0.1", 0))
        proxy.listen(8)
        proxy.settimeout(5)
        down = socket.socket()
        down.bind(("127.0.0.1", 0))
        down_port = down.getsockname()[1]
        down.close()  # nothing listens there any more
        tool = self.build / "vorna-probe.exe"
        try:
            at = f"127.0.0.1:{proxy.getsockname()[1]}"
            use_proxy(at)
            result = self.wine(tool, "service.invalid", timeout=60)
            self.check(result.stdout.splitlines()[:2] == [f"proxy: {at}", "reachable"]
                       and result.returncode == 0,
                       f"a proxy in the Internet settings is where the check goes ({result.stdout!r})")
            try:
                proxy.accept()[0].close()
                reached = True
            except OSError:
                reached = False
            self.check(reached, "the check connected to the proxy's address")
            use_proxy(f"https=127.0.0.1:{down_port};{at}")
            result = self.wine(tool, "service.invalid", timeout=60)
            self.check(result.stdout.splitlines()[:2] == [f"proxy: 127.0.0.1:{down_port}", "reachable"],
                       f"the https= proxy comes first, the general one after it ({result.stdout!r})")
            use_proxy(f"127.0.0.1:{down_port}")
            result = self.wine(tool, "service.invalid", timeout=60)
            self.check(result.stdout.splitlines()[:2] == [f"proxy: 127.0.0.1:{down_port}", "unreachable"]
                       and result.returncode == 1,
                       f"a proxy that is down makes the service unreachable ({result.stdout!r})")
        finally:
            proxy.close()
            self.wine("reg", "delete", key + r"\Connections", "/v", "DefaultConnectionSettings",
                      "/f", timeout=60)

    def test_opener(self):
        url = "https://example.com/path/x?q=1&r=%20s#frag"
        result = self.wine(self.build / "wine-tests" / "opener_check.exe", url, timeout=60)
        self.check(result.returncode == 0, f"ShellExecuteExW accepts the URL: {result.stdout.strip()}")
        self.check(self.wait_for_xdg_open(url), "the system handler receives the URL unchanged")

    def test_program_with_runtime_double(self):
        """The real program from start to close, with a loader whose scripted runtime plays the
        page: every call into the runtime and every answer of the program is in its log."""
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        program = self.program_copy("fake-runtime", loader)
        log = self.work / "webview2.log"
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        state.unlink(missing_ok=True)
        self.env["VORNA_FAKE_WEBVIEW2_LOG"] = str(log)
        running = self.wine_background(program)
        try:
            deadline = time.monotonic() + 90
            while time.monotonic() < deadline and running.poll() is None:
                # The page server answers on its worker pool: its responses may come last.
                text = log.read_text(errors="replace") if log.exists() else ""
                if "page played" in text and text.count("\nresponse ") >= 2:
                    break
                time.sleep(0.2)
            lines = log.read_text(errors="replace").splitlines() if log.exists() else []
            if log.exists():
                shutil.copy(log, self.artifacts / "webview2-calls.log")
            user = self.windows_user_folder().name
            self.check("page played" in lines, "the program runs its web view to the end of the page's script")
            self.check(f"environment data C:\\users\\{user}\\AppData\\Local\\{IDENTIFIER}" in lines,
                       "the environment gets the local application-data folder + identifier")
            self.check("environment arguments --disable-features=msWebOOUI,msPdfOOUI,msSmartScreenProtection"
                       " --autoplay-policy=no-user-gesture-required" in lines,
                       "the environment gets exactly the browser arguments")
            self.check("environment target 86.0.616.0" in lines, "the oldest runtime accepted is 86.0.616.0")
            settings = [line for line in lines if line.startswith("settings.")]
            self.check(settings == ["settings.put_IsScriptEnabled=1", "settings.put_IsWebMessageEnabled=1",
                                    "settings.put_IsStatusBarEnabled=0", "settings.put_AreDevToolsEnabled=0",
                                    "settings.put_AreDefaultContextMenusEnabled=1",
                                    "settings.put_IsZoomControlEnabled=0", "settings.put_IsPinchZoomEnabled=0",
                                    "settings.put_IsSwipeNavigationEnabled=0",
                                    "settings.put_IsNonClientRegionSupportEnabled=1"],
                       "the settings table reaches the runtime")
            order = [line.split(" ")[0] for line in lines
                     if line.split(" ")[0] in ("filter", "script", "navigate")]
            self.check(order[:1] == ["filter"] and order.count("script") >= 2 and "navigate" in order and
                       order.index("navigate") > order.count("script"),
                       f"request filter and document-start scripts are in place before the first navigation ({order})")
            self.check("filter http://vorna.localhost/* 0 sources 4294967295" in lines,
                       "the internal origin is filtered for every resource kind and request source")
            scripts = [line for line in lines if line.startswith("script ")]
            self.check(bool(scripts) and "window.chrome" in scripts[0], "the page-side bridge comes first")
            self.check("navigate http://vorna.localhost/" in lines,
                       "without the service the window opens the built-in offline page")
            index = next((line for line in lines if line.startswith("response http://vorna.localhost/ ")), "")
            self.check(" 200 OK | " in index and "Content-Security-Policy: default-src 'self'" in index and
                       "'nonce-" in index and "| <!DOCTYPE html>" in index,
                       "the page server answers the internal request with the page and its policy")
            # The fake runtime's log writes a line feed as backslash-n, a carriage return as backslash-r.
            header_text = index.split(" | ")[1] if index.count(" | ") >= 3 else ""
            self.check(header_text.endswith("\\n") and "\\r" not in header_text and
                       all(": " in line for line in header_text.split("\\n")[:-1]),
                       f"the headers reach the engine as lines 'name: value', each ended by a line feed ({header_text})")
            script = next((line for line in lines if line.startswith("response http://vorna.localhost/offline.js ")), "")
            self.check(" 200 OK | " in script and "Content-Type: text/javascript" in script,
                       "the page's script is served too")
            reply = next((line for line in lines if line.startswith("reply ")), "")
            self.check(reply.startswith('reply {"__vornaIpcReply":1,"error":') and "not allowed" in reply,
                       f"a page request is refused through the web-message channel: {reply}")
            self.check("navigation https://example.com/elsewhere?from=vorna cancelled" in lines and
                       self.wait_for_xdg_open("https://example.com/elsewhere?from=vorna"),
                       "an external navigation is cancelled and handed to the system handler")
            self.check("new-window https://example.com/popup?from=vorna handled" in lines and
                       self.wait_for_xdg_open("https://example.com/popup?from=vorna"),
                       "an external new window is refused and handed to the system handler")

            reader = self.build / "wine-tests" / "dialog_reader.exe"
            minimized = self.wine(reader, "vorna.exe", "minimize", timeout=60)
            second = self.wine(program, "--from", "second", timeout=60)
            state_now = self.wine(reader, "vorna.exe", "state", timeout=60)
            self.check("minimized: 1" in minimized.stdout and second.returncode == 0 and
                       "minimized: 0 visible: 1" in state_now.stdout,
                       "a second start brings the minimised main window back "
                       f"({minimized.stdout.strip()} / {second.returncode} / {state_now.stdout.strip()})")

            close = self.wine(reader, "vorna.exe", "close", timeout=60)
            self.check(close.returncode == 0, "the main window is asked to close")
            _, _, stderr = self.await_exit(running, "the program with the scripted runtime, closed",
                                           60, log=log)
            self.check(running.returncode == 0, f"closing the window ends the program with 0 ({running.returncode})"
                       + (": " + stderr.strip()[-300:] if running.returncode else ""))
            lines = log.read_text(errors="replace").splitlines()
            self.check("controller.close" in lines, "the web view is closed with its window")
            late = [line for line in lines if line.startswith("released outside COM")]
            self.check(not late, f"every runtime object is released before the program leaves COM ({late})")
            self.check(state.is_file() and '"main"' in state.read_text(),
                       "the program writes the window-state file at exit, in the prefix's roaming folder")
        finally:
            self.env.pop("VORNA_FAKE_WEBVIEW2_LOG", None)
            if running.poll() is None:
                running.kill()
                running.wait()

    def test_close_cycles(self):
        """Start, page shown, close, again and again: with a later copy handing off and the
        page's requests to the internal origin on their way, every run ends with 0 soon after
        its close request and leaves a window-state file that holds the main window."""
        cycles = int(os.environ.get("VORNA_CLOSE_CYCLES", "20"))
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        program = self.program_copy("close-cycles", loader)
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        log = self.work / "close-cycles.log"
        self.env.update({"VORNA_FAKE_WEBVIEW2_LOG": str(log), "VORNA_FAKE_WEBVIEW2_REQUEST_STREAM": "1"})
        times, faults = [], []
        try:
            for cycle in range(1, cycles + 1):
                log.unlink(missing_ok=True)
                running = self.wine_background(program)
                try:
                    deadline = time.monotonic() + 90
                    while time.monotonic() < deadline and running.poll() is None and not (
                            log.exists() and "page played" in log.read_text(errors="replace")):
                        time.sleep(0.1)
                    # The later copy finds the window minimised, as a user's second start
                    # often does, and brings it back.
                    minimized = self.wine(reader, "vorna.exe", "minimize", timeout=60).stdout.strip()
                    if not minimized.startswith("minimized: 1"):
                        # What the reader could see instead of the main window.
                        seen = self.wine(reader, "vorna.exe", "windows", timeout=60).stdout.strip()
                        print(f"# cycle {cycle}: the reader did not find the main window; it saw: "
                              + seen.replace("\n", " | "), flush=True)
                        # The copy as it stood then (its threads' stacks, the runtime's log), and
                        # whether the window showed later.
                        self.hang_report(f"close cycle {cycle} no visible main window", "vorna.exe",
                                         20, log, why=f"cycle {cycle}: no visible main window")
                        later_state = self.wine(reader, "vorna.exe", "state", timeout=60).stdout.strip()
                        print(f"# cycle {cycle}: afterwards the main window: {later_state}", flush=True)
                    later = self.wine(program, "--cycle", cycle, timeout=60)
                    closing = self.wine(reader, "vorna.exe", "close", timeout=60).stdout.strip()
                    asked = time.monotonic()
                    status, _, stderr = self.await_exit(running, f"close cycle {cycle}", 30, log=log)
                    ended = time.monotonic() - asked
                    try:
                        holds_main = "main" in json.loads(state.read_text())
                    except (OSError, ValueError):
                        holds_main = False
                    if status is not None:
                        times.append(ended)
                    if (later.returncode != 0 or status != 0 or not holds_main or
                            not minimized.startswith("minimized: 1") or closing != "close requested"):
                        faults.append(f"cycle {cycle}: {minimized} / later copy {later.returncode} / "
                                      f"{closing} / status {status}, state holds main: {holds_main} "
                                      f"{stderr.strip()[-200:]}")
                finally:
                    if running.poll() is None:
                        running.kill()
                        running.wait()
        finally:
            for key in ("VORNA_FAKE_WEBVIEW2_LOG", "VORNA_FAKE_WEBVIEW2_REQUEST_STREAM"):
                self.env.pop(key, None)
        if times:
            ordered = sorted(times)
            print(f"# close request to end, {len(times)} runs: median {ordered[len(ordered) // 2]:.2f} s, "
                  f"worst {ordered[-1]:.2f} s", flush=True)
        self.check(not faults and len(times) == cycles,
                   f"{cycles} start-shown-close cycles with a hand-off and page requests in flight "
                   f"each end with 0 within 30 s and leave the main window's state ({faults})")

    def start_while_made(self, name, starter=None, delay_ms=10000):
        """A copy with the scripted runtime whose controller comes delay_ms after it was asked
        for, started (through starter, if given) and waited for until the main window's web view
        is being made: (running process, log file), or (running, None) if it never got there."""
        program = self.program_copy(name, self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll")
        log = self.work / f"{name}.log"
        self.env.update({"VORNA_FAKE_WEBVIEW2_LOG": str(log),
                         "VORNA_FAKE_WEBVIEW2_CONTROLLER_DELAY": str(delay_ms)})
        running = self.traced(lambda: self.wine_background(*([starter] if starter else []), program))
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and running.poll() is None and not any(
                l.startswith("controller.create") for l in self.log_lines(log)):
            time.sleep(0.1)
        made = any(l.startswith("controller.create") for l in self.log_lines(log))
        self.check(made, f"{name}: the runtime is asked for the main window's controller")
        return running, (log if made else None)

    def main_window_calls(self, stderr):
        """The traced calls made on the main window (the window made with the title VORNA), in
        their order: (function, the arguments after the window)."""
        calls = self.answered_calls(stderr)
        main = next((c for c in calls if c[1] == "CreateWindowExW" and
                     'L"VORNA"' in c[2].split(",")[1]), None)
        if main is None:
            return []
        hwnd = int(main[3] or "0", 16)
        return [(c[1], c[2].split(",")[1:]) for c in calls
                if c[1] != "CreateWindowExW" and c[2] and int(c[2].split(",")[0], 16) == hwnd]

    def test_second_start_while_the_window_is_made(self):
        """A later start while the runtime still makes the main window's web view ends with 0,
        handed off; the hand-off is kept and done once the window shows: the window is brought
        forward once more than in a start without it, and ends up shown, not minimised, the
        foreground and active window."""
        name = "second-start-while-made"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        self.trace_calls(["CreateWindowExW", "ShowWindow", "SetForegroundWindow", "SetFocus"])
        running, focus, stderr, status = None, "", "", None
        try:
            # The same start without a later copy: how the window shows by itself.
            state.unlink(missing_ok=True)
            running, _ = self.start_with_runtime_double(f"{name}-alone")
            _, alone = self.end_runtime_double(running, f"{name}-alone")
            state.unlink(missing_ok=True)
            running, log = self.start_while_made(name)
            if log is None:
                return
            asked = time.monotonic()
            later = self.wine(running.args[1], "--later", timeout=60)
            took = time.monotonic() - asked
            ready_then = "controller.ready" in self.log_lines(log)
            self.check(later.returncode == 0 and not ready_then,
                       f"a later start while the window is being made ends with 0 before the web view "
                       f"is ready ({later.returncode} after {took:.1f} s, controller ready: {ready_then})")
            deadline = time.monotonic() + 90
            while time.monotonic() < deadline and "page played" not in self.log_lines(log):
                time.sleep(0.2)
            shown = time.monotonic() - asked
            focus = self.wine(reader, "vorna.exe", "focus", timeout=60).stdout.strip()
            print(f"# {name}: later copy ended {took:.1f} s after the controller was asked for, "
                  f"page shown at {shown:.1f} s; {focus}", flush=True)
            status, stderr = self.end_runtime_double(
                running, name, {"VORNA_FAKE_WEBVIEW2_CONTROLLER_DELAY": ""})
        finally:
            self.trace_calls(None)
            for key in ("VORNA_FAKE_WEBVIEW2_LOG", "VORNA_FAKE_WEBVIEW2_CONTROLLER_DELAY"):
                self.env.pop(key, None)
            if running is not None and running.poll() is None:
                running.kill()
                running.wait()
        by_itself, handed = self.main_window_calls(alone), self.main_window_calls(stderr)
        print(f"# {name}: calls on the main window by itself {by_itself}, with the hand-off {handed}",
              flush=True)
        forward = [("ShowWindow", ["00000005"]), ("SetForegroundWindow", []), ("SetFocus", [])]
        extra = list(handed)
        for call in by_itself:
            if call in extra:
                extra.remove(call)
        self.check(bool(by_itself) and len(handed) == len(by_itself) + 3 and extra == forward,
                   f"the kept hand-off is done when the window shows: brought forward (shown, "
                   f"foreground, focus) once more than without it ({extra})")
        self.check(focus == "minimized: 0 visible: 1 foreground: 1 active: 1",
                   f"the main window ends up shown, not minimised, foreground and active ({focus})")
        self.check(status == 0, f"the program ends with 0 ({status})")

    def test_close_tag_while_the_window_is_made(self):
        """The installer's close (tag 1543) while the runtime still makes the main window's web
        view: the program, started as Explorer starts it (a fatal report would be a dialog),
        ends with 0 and shows no dialog."""
        name = "close-tag-while-made"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        support = self.windows_user_folder() / "AppData" / "Local" / IDENTIFIER / "vorna.log"
        support.unlink(missing_ok=True)
        running, dialogs = None, []
        try:
            running, log = self.start_while_made(name, self.build / "wine-tests" / "explorer_start.exe")
            if log is None:
                return
            sent = self.wine(reader, "vorna.exe", "send-close-tag", timeout=60).stdout.strip()
            asked = time.monotonic()
            # A dialog holds the program until it is answered: looked for until the program
            # has ended, or the bound.
            while running.poll() is None and not dialogs and time.monotonic() - asked < 20:
                seen = self.wine(reader, "vorna.exe", "windows", timeout=60).stdout.splitlines()
                dialogs = [l for l in seen if " class #32770 " in l]
            if dialogs:
                title = dialogs[0].split("title '")[1].split("'")[0]
                read = self.wine(reader, "vorna.exe", "read", title, timeout=60).stdout.strip()
                dialogs.append(read.replace("\n", " | "))
                self.wine(reader, "vorna.exe", "ok", title, timeout=60)
            status, stdout, _ = self.await_exit(running, f"{name}: the program after the close tag", 20,
                                                log=log)
            ended = time.monotonic() - asked
            lines = self.log_lines(log)
            shutil.copy(log, self.artifacts / f"{name}.log")
        finally:
            for key in ("VORNA_FAKE_WEBVIEW2_LOG", "VORNA_FAKE_WEBVIEW2_CONTROLLER_DELAY"):
                self.env.pop(key, None)
            if running is not None and running.poll() is None:
                running.kill()
                running.wait()
        said = support.read_text(errors="replace").splitlines() if support.exists() else []
        print(f"# {name}: {sent}; ended {ended:.1f} s after; support log ends {said[-2:]}", flush=True)
        self.check(sent == "close tag: delivered" and "controller.ready" not in lines,
                   f"the close tag reaches the copy while its web view is being made ({sent})")
        self.check(not dialogs, f"no dialog shows ({dialogs})")
        self.check(status == 0 and "status 0" in stdout and said[-1:] and said[-1].endswith("end: status 0")
                   and not [l for l in said if any(failure in l for failure in (
                       "tidak dapat dimulai", "Failed to setup app", "gagal menjalankan"))],
                   f"the program ends with 0, no failure reported ({stdout.strip()}, {said[-3:]})")

    def test_runtime_keeps_downloads_and_keys(self):
        """The runtime's own downloads (Downloads folder, its download list) and its browser
        accelerator keys stay as they are: in the log of the run with the scripted runtime, the
        program watches DownloadStarting but takes no download over, and leaves the
        accelerator keys on."""
        log = self.artifacts / "webview2-calls.log"
        lines = log.read_text(errors="replace").splitlines() if log.exists() else []
        self.check("page played" in lines, "the run with the scripted runtime left its log")
        self.check(any(line.endswith("add_DownloadStarting") for line in lines),
                   "the program watches the runtime's downloads")
        self.check(not [line for line in lines if line.startswith("download.put_")],
                   "the program takes no download over (neither Handled nor a result path)")
        self.check("settings.put_AreBrowserAcceleratorKeysEnabled=0" not in lines,
                   "the program leaves the runtime's browser accelerator keys on")

    def test_downloads_ask_before_close(self):
        """The runtime starts a download in progress and one interrupted that can resume. A
        user's close then asks, in the question's words; Tunggu keeps the window, Tutup dan
        batalkan cancels both and ends with 0. The installer's close (tag 1543) and the end of
        the session close without asking and cancel both. The program never sets Handled or a
        result path."""
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        for ending in ("user", "installer", "session"):
            program = self.program_copy(f"downloads-{ending}", loader)
            log = self.work / f"downloads-{ending}.log"
            self.env.update({"VORNA_FAKE_WEBVIEW2_LOG": str(log), "VORNA_FAKE_WEBVIEW2_DOWNLOADS": "1"})

            def lines():
                return log.read_text(errors="replace").splitlines() if log.exists() else []

            def question_open():
                return "question: 1" in self.wine(reader, "vorna.exe", "question-state", timeout=60).stdout

            running = self.wine_background(program)
            try:
                deadline = time.monotonic() + 90
                while time.monotonic() < deadline and "download-starting resumable raised" not in lines():
                    time.sleep(0.1)
                self.check("download-starting running raised" in lines() and
                           "download-starting resumable raised" in lines(),
                           f"{ending}: the runtime raises DownloadStarting to the program's handler")
                if ending == "user":
                    self.wine(reader, "vorna.exe", "close", timeout=60)
                    read = self.wine(reader, "vorna.exe", "question-read", timeout=60).stdout.splitlines()
                    print("# " + "\n# ".join(read), flush=True)
                    texts = [line.split(" | ", 1)[1] for line in read
                             if line.startswith("child: ") and " | " in line]
                    buttons = [line.split(" | ", 1)[1] for line in read if line.startswith("child: Button | ")]
                    self.check("title: VORNA" in read and "Unduhan masih berjalan." in texts and
                               "Jika VORNA ditutup sekarang, unduhan yang belum selesai dibatalkan." in texts,
                               "a user's close while downloads run asks, in the question's words")
                    self.check(buttons == ["Tunggu", "Tutup dan batalkan"],
                               f"with the buttons Tunggu and Tutup dan batalkan ({buttons})")
                    self.wine(reader, "vorna.exe", "question-press", "Tunggu", timeout=60)
                    time.sleep(2)
                    self.check(running.poll() is None and not question_open() and
                               not [l for l in lines() if l.startswith("download.cancel")],
                               "Tunggu keeps the window and the downloads")
                    self.wine(reader, "vorna.exe", "close", timeout=60)
                    self.wine(reader, "vorna.exe", "question-read", timeout=60)
                    self.wine(reader, "vorna.exe", "question-press", "Tutup dan batalkan", timeout=60)
                elif ending == "installer":
                    sent = self.wine(reader, "vorna.exe", "send-close-tag", timeout=60)
                    self.check(sent.returncode == 0, f"the installer's close is delivered ({sent.stdout.strip()})")
                else:
                    state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
                    if state.exists():
                        state.unlink()
                    # The sender's own checks are about its own program; here only its answer counts.
                    sender = self.wine(self.build / "wine-tests" / "session_check.exe", "send-end-session",
                                       timeout=60)
                    self.check("one program asked, and it agreed to end (yes )" in sender.stdout,
                               "the end of the session is announced and agreed to")
                # A question would hold the program: ending within the bound means none held it.
                status, _, _ = self.await_exit(running, f"downloads: {ending} close", 30, log=log)
                self.check(status == 0, f"{ending}: the program ends with 0 ({status})")
                self.check("download.cancel running" in lines() and "download.cancel resumable" in lines(),
                           f"{ending}: both running downloads are cancelled")
                self.check(not [l for l in lines() if l.startswith("download.put_")],
                           f"{ending}: the program sets neither Handled nor a result path")
                if ending == "session":
                    self.check(state.is_file(), "the end of the session saves the window state as before")
            finally:
                if log.exists():
                    shutil.copy(log, self.artifacts / f"downloads-{ending}.log")
                for key in ("VORNA_FAKE_WEBVIEW2_LOG", "VORNA_FAKE_WEBVIEW2_DOWNLOADS"):
                    self.env.pop(key, None)
                if running.poll() is None:
                    running.kill()
                    running.wait()

    def test_task_pool_shutdown(self):
        """Every exit shuts the worker pool down; thousands of shutdowns, with workers busy,
        idle or just woken, all return."""
        result = self.wine(self.build / "wine-tests" / "task_pool_check.exe", 1000, timeout=180)
        self.check(result.returncode == 0 and result.stdout.startswith("ok "),
                   f"1000 worker pools shut down while their workers run or wait "
                   f"({result.returncode}: {result.stdout.strip()})")

    def test_busy_page(self):
        """The runtime reports the page as not responding: one report does nothing, a second
        soon after asks (wait or reload), the question goes by itself after 20 quiet seconds, a
        reload that does not help builds the web view again, a close with the question open
        ends the program as usual, and busy reports never count as crashes."""
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        program = self.program_copy("busy-page", loader)
        log = self.work / "busy-page.log"
        reports = self.work / "busy-page.report"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        self.env.update({"VORNA_FAKE_WEBVIEW2_LOG": str(log), "VORNA_FAKE_WEBVIEW2_REPORTS": str(reports)})

        def lines():
            return log.read_text(errors="replace").splitlines() if log.exists() else []

        def wait_lines(what, predicate, seconds=30):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and not predicate(lines()):
                time.sleep(0.1)
            return self.check(predicate(lines()), what)

        def report():
            before = lines().count("process-failed 2")
            reports.write_text("2")
            wait_lines("the runtime reports the page as not responding",
                       lambda now: now.count("process-failed 2") > before)

        def question_open():
            return "question: 1" in self.wine(reader, "vorna.exe", "question-state", timeout=60).stdout

        running = self.wine_background(program)
        try:
            wait_lines("the page is shown", lambda now: "page played" in now, 90)
            report()
            time.sleep(2)
            self.check(not question_open(), "one report asks nothing")
            report()
            read = self.wine(reader, "vorna.exe", "question-read", timeout=60).stdout.splitlines()
            asked = time.monotonic()
            print("# " + "\n# ".join(read), flush=True)
            texts = [line.split(" | ", 1)[1] for line in read if line.startswith("child: ") and " | " in line]
            buttons = [line.split(" | ", 1)[1] for line in read if line.startswith("child: Button | ")]
            self.check("title: VORNA" in read and "Halaman VORNA tidak merespons" in texts and
                       "Anda dapat menunggu hingga halaman merespons kembali, atau memuat ulang halaman. "
                       "Data yang belum disimpan di halaman dapat hilang." in texts,
                       "a second report within 30 s asks, in the question's words")
            self.check(buttons == ["Tunggu", "Muat ulang"], f"with the buttons Tunggu and Muat ulang ({buttons})")
            self.check(not any(l.startswith(("reload ", "controller.create")) for l in
                               lines()[lines().index("page played"):]),
                       "the busy page is kept: neither reloaded nor built again")
            while question_open() and time.monotonic() - asked < 45:
                time.sleep(0.5)
            gone = time.monotonic() - asked
            self.check(17 <= gone <= 30, f"without further reports the question goes by itself ({gone:.1f} s)")

            report()
            report()
            self.wine(reader, "vorna.exe", "question-read", timeout=60)
            made = lines().count("controller.ready")
            self.wine(reader, "vorna.exe", "question-press", "Muat ulang", timeout=60)
            wait_lines("Muat ulang reloads the page", lambda now: any(l.startswith("reload ") for l in now))
            report()
            wait_lines("still not responding right after the reload: the web view is built again",
                       lambda now: now.count("controller.ready") > made)

            report()
            report()
            self.wine(reader, "vorna.exe", "question-read", timeout=60)
            self.wine(reader, "vorna.exe", "close", timeout=60)
            status, _, stderr = self.await_exit(running, "busy page: closed with the question open", 30, log=log)
            self.check(status == 0, f"a close with the question open ends the program with 0 ({status})")
            self.check("jendela dibiarkan apa adanya" not in stderr,
                       "busy reports never count as crashes")
        finally:
            if log.exists():
                shutil.copy(log, self.artifacts / "busy-page.log")
            for key in ("VORNA_FAKE_WEBVIEW2_LOG", "VORNA_FAKE_WEBVIEW2_REPORTS"):
                self.env.pop(key, None)
            if running.poll() is None:
                running.kill()
                running.wait()

    UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\id.dunvalestudio.vorna"

    def uninstall_entries(self):
        """The uninstall entries named VORNA, whatever their key."""
        query = self.wine("reg", "query", r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                          "/s", timeout=60)
        return [line for line in query.stdout.splitlines()
                if "DisplayName" in line and line.rstrip().endswith("VORNA")]

    def test_installer(self):
        setup = self.build / "vorna-0.1.0-setup.exe"
        user = self.windows_user_folder().name
        local = self.windows_user_folder() / "AppData" / "Local" / "Programs" / "VORNA"
        windows_local = f"C:\\users\\{user}\\AppData\\Local\\Programs\\VORNA"
        shortcut = (self.windows_user_folder() / "AppData" / "Roaming" / "Microsoft" / "Windows" /
                    "Start Menu" / "Programs" / "VORNA.lnk")
        installed = ["vorna.exe", "WebView2Loader.dll", "WebView2Loader-LICENSE.txt", "uninstall.exe"]
        for round_ in ("install", "upgrade"):
            result = self.wine(setup, "/S", timeout=120)
            self.check(result.returncode == 0, f"{round_}: the installer runs silently without elevation "
                       f"({result.returncode})")
            present = sorted(p.name for p in local.iterdir()) if local.is_dir() else []
            self.check(present == sorted(installed), f"{round_}: the program folder holds {present}")
        self.check((local / "vorna.exe").read_bytes() == (self.build / "vorna.exe").read_bytes() and
                   (local / "WebView2Loader.dll").read_bytes() == self.sdk_loader().read_bytes(),
                   "the installed program and loader are the built program and Microsoft's loader")
        license_text = (local / "WebView2Loader-LICENSE.txt").read_text(errors="replace")
        self.check("Microsoft" in license_text, "the SDK's licence text lies beside the loader")
        self.check(len(self.uninstall_entries()) == 1, "after the upgrade there is one uninstall entry")
        query = self.wine("reg", "query", self.UNINSTALL_KEY, timeout=60).stdout
        self.check(f'"{windows_local}\\uninstall.exe"'.lower() in query.lower() and
                   f"{windows_local}\\vorna.exe".lower() in query.lower(),
                   "the uninstall entry points at the installed uninstaller and program")
        link = shortcut.read_bytes() if shortcut.is_file() else b""
        target = f"{windows_local}\\vorna.exe"
        self.check(target.lower().encode() in link.lower() or
                   target.lower().encode("utf-16-le") in link.lower(),
                   f"the Start-menu shortcut points at {target}")

        # Started from the shortcut's target, the installed program finds Microsoft's loader
        # beside it, which finds no runtime here.
        self.test_missing_runtime(local / "vorna.exe", "the installed program")

        # _?= keeps the uninstaller in place so that the run can wait for it; it is then the
        # one file left, removed by hand as the real uninstaller's copy removes itself.
        self.wine(local / "uninstall.exe", "/S", f"_?={windows_local}", timeout=120)
        left = sorted(p.name for p in local.iterdir()) if local.is_dir() else []
        self.check(left in ([], ["uninstall.exe"]) and not shortcut.exists(),
                   f"the uninstaller removes the program, the loader, the licence and the shortcut ({left})")
        self.check(self.uninstall_entries() == [] and
                   self.wine("reg", "query", self.UNINSTALL_KEY, timeout=60).returncode != 0,
                   "the uninstall entry is gone")

    def test_signed_install_and_upgrade(self):
        upgrade_checks.check_signed_install_and_upgrade(self)

    def test_scale_150(self):
        """At 144 DPI the main window and its minimum size are 1.5 times their logical sizes."""
        key = r"HKCU\Control Panel\Desktop"
        self.set_registry_value(key, "LogPixels", "144", "REG_DWORD")
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        program = self.program_copy("scale-150", loader)
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        state.unlink(missing_ok=True)
        running = self.wine_background(program)
        try:
            reader = self.build / "wine-tests" / "dialog_reader.exe"
            geometry = ""
            try:
                self.wine(reader, "vorna.exe", "state", timeout=120)
                geometry = self.wine(reader, "vorna.exe", "geometry", timeout=120).stdout
            except subprocess.TimeoutExpired:
                shot = self.artifacts / "scale-150.png"
                subprocess.run(["import", "-window", "root", "-display", self.env["DISPLAY"], str(shot)],
                               check=False, timeout=60)
                print(f"# the window did not answer at 144 DPI; screenshot {shot}", flush=True)
            print("# at 144 DPI: " + geometry.strip().replace("\n", " / "), flush=True)
            self.check("client: 2160x1350 " in geometry,
                       "at 144 DPI the 1440x900 window is 2160x1350 physical pixels")
            self.check("smallest client: 1650x1050" in geometry,
                       "and cannot be made smaller than 1650x1050 (1100x700 at 150 %)")
            self.wine(reader, "vorna.exe", "close", timeout=60)
            _, _, stderr = self.await_exit(running, "the program at 150 %, closed", 30)
            self.check(running.returncode == 0, f"the program ends with 0 ({running.returncode})"
                       + (": " + stderr.strip()[-300:] if running.returncode else ""))
            icon = self.wine(self.build / "wine-tests" / "icon_check.exe", "present", "48", timeout=60)
            self.check(icon.returncode == 0, "at 144 DPI the default window icon is loaded at the 48 px "
                       "large-icon size: " + " / ".join(l[5:] for l in icon.stdout.splitlines()
                                                         if l.startswith(("ok  ", "FAIL"))))
        finally:
            if running.poll() is None:
                running.kill()
                running.wait()
            self.wine("reg", "delete", key, "/v", "LogPixels", "/f", timeout=60)
            state.unlink(missing_ok=True)

    def runs_elevated(self):
        """Whether Wine's processes run above medium integrity, asked as the program asks."""
        answer = self.wine(self.build / "wine-tests" / "mutex_access_check.exe", "level", timeout=60)
        print(f"# integrity: {answer.stdout.strip()}", flush=True)
        return "elevated: 1" in answer.stdout

    WHERE = re.compile(r"at: (-?\d+),(-?\d+) outer: (\d+)x(\d+) client: (\d+)x(\d+) maximized: (\d) "
                       r"work: (-?\d+),(-?\d+) (\d+)x(\d+)")

    def window_state_run(self, name, dpi, record=None, during=None):
        """One start at this DPI (the prefix's LogPixels) with this window-state file text (None:
        as the last run left it): where the main window came up, what `during` returned, the
        exit status and the file the run left."""
        key = r"HKCU\Control Panel\Desktop"
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        self.set_registry_value(key, "LogPixels", str(dpi), "REG_DWORD")
        if record is not None:
            state.parent.mkdir(parents=True, exist_ok=True)
            state.write_text(record)
        running, _ = self.start_with_runtime_double(name)
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        where = self.wine(reader, "vorna.exe", "where", timeout=60).stdout.strip()
        extra = during() if during else None
        status, stderr = self.end_runtime_double(running, name)
        print(f"# {name} at {dpi} DPI: {where}", flush=True)
        match = self.WHERE.search(where)
        found = [int(v) for v in match.groups()] if match else None
        text = state.read_text() if state.is_file() else ""
        return found, extra, status, text

    @staticmethod
    def record_text(width, height, x, y, maximized=False, dpi=None, prev=(0, 0)):
        members = [("width", width), ("height", height), ("x", x), ("y", y), ("prev_x", prev[0]),
                   ("prev_y", prev[1]), ("maximized", maximized), ("visible", True),
                   ("decorated", True), ("fullscreen", False)]
        if dpi is not None:
            members.append(("dpi", dpi))
        return json.dumps({"main": dict(members)}, indent=2)

    def test_window_state_across_scales(self):
        """The window comes back at the size the user saw, in the scale of the start: saved at
        144 DPI, started at 96 DPI it has two-thirds of the physical size; a record larger than
        the work area comes back within it (the minimum size winning at 288 DPI); a file without
        "dpi" restores exactly as before."""
        key = r"HKCU\Control Panel\Desktop"
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        state.unlink(missing_ok=True)
        try:
            # Wine maps a size that another process asks for through its own view of the DPI,
            # so the size the window ends with is read from what the program saved.
            resize = lambda: self.wine(reader, "vorna.exe", "resize-client", 2700, 1800, timeout=60).stdout.strip()
            _, resized, status, text = self.window_state_run("scale-144", 144, during=resize)
            saved = json.loads(text)["main"] if text else {}
            width, height = saved.get("width", 0), saved.get("height", 0)
            # Larger than the minimum (1100x700 at 144 DPI) and not the default 1440x900.
            self.check(status == 0 and saved.get("dpi") == 144 and width > 1650 and height > 1050 and
                       (width, height) != (2160, 1350),
                       f"at 144 DPI a resized window is saved with its size and \"dpi\": 144 "
                       f"({status}, {resized}, {saved})")
            lines = text.split("\n")
            self.check(len(lines) == 15 and lines[12].strip() == '"dpi": 144',
                       f"the record has eleven members, \"dpi\" last ({len(lines)} lines)")

            # The program rounds half away from zero.
            expected = [int(width * 96 / 144 + 0.5), int(height * 96 / 144 + 0.5)]
            found, _, status, text = self.window_state_run("scale-96", 96)
            self.check(found is not None and found[4:6] == expected and found[6] == 0,
                       f"started at 96 DPI it is {expected[0]}x{expected[1]}: two-thirds of "
                       f"{width}x{height}, the same logical size ({found})")
            saved = json.loads(text)["main"] if text else {}
            self.check((saved.get("width"), saved.get("height"), saved.get("dpi")) == (*expected, 96),
                       f"and is saved so at 96 DPI ({saved})")

            for dpi, name in ((96, "large-96"), (288, "large-288")):
                found, _, status, _ = self.window_state_run(
                    name, dpi, record=self.record_text(5000, 4000, 40, 30, dpi=96))
                if found is None:
                    self.check(False, f"{name}: the main window was found")
                    continue
                x, y, outer_w, outer_h, client_w, client_h, _, wx, wy, ww, wh = found
                minimum = (1100 * dpi // 96, 700 * dpi // 96)
                # The X window manager under Wine may shift a window that fills the screen by a
                # pixel, or keep the client area of a larger one on it: the sizes are the
                # program's, the place is checked for the client area's top-left.
                frame_w, frame_h = outer_w - client_w, outer_h - client_h
                if dpi == 96:
                    self.check(outer_w <= ww and outer_h <= wh and wx - 2 <= x and wy - 2 <= y and
                               x + outer_w <= wx + ww + 2 and y + outer_h <= wy + wh + 2,
                               f"a record larger than the work area comes back within it ({found})")
                else:
                    self.check((client_w, client_h) == minimum and wx - frame_w <= x <= wx and
                               wy - frame_h <= y <= wy,
                               f"at {dpi} DPI the minimum size {minimum[0]}x{minimum[1]} wins over the "
                               f"work area {ww}x{wh} and the top-left is the work area's ({found})")
                self.check(status == 0, f"{name}: the program ends with 0 ({status})")

            found, _, status, text = self.window_state_run(
                "old-format", 96, record=self.record_text(1200, 760, 120, 90))
            self.check(found is not None and found[0:2] == [120, 90] and found[4:6] == [1200, 760],
                       f"a file without \"dpi\" restores exactly as before: 1200x760 at 120,90 ({found})")
            saved = json.loads(text)["main"] if text else {}
            self.check(saved.get("dpi") == 96 and list(saved)[-1] == "dpi",
                       f"and is written back with its \"dpi\" last ({list(saved)})")
        finally:
            self.wine("reg", "delete", key, "/v", "LogPixels", "/f", timeout=60)
            state.unlink(missing_ok=True)

    def test_restored_first_frame(self):
        """A start with a record of a maximised window: the main window is made without
        WS_VISIBLE, placed and sized without SWP_SHOWWINDOW, and shown once, maximised, after
        the restore; the hand-off window's message filter is not opened at normal integrity."""
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        state.parent.mkdir(parents=True, exist_ok=True)
        state.write_text(self.record_text(1200, 760, 0, 0, maximized=True, dpi=96, prev=(150, 100)))
        self.trace_calls(["CreateWindowExW", "ShowWindow", "SetWindowPos", "SetWindowPlacement",
                          "ChangeWindowMessageFilterEx", "ChangeWindowMessageFilter"])
        running = None
        try:
            running, _ = self.start_with_runtime_double("first-frame")
            reader = self.build / "wine-tests" / "dialog_reader.exe"
            where = self.wine(reader, "vorna.exe", "where", timeout=60).stdout.strip()
            status, stderr = self.end_runtime_double(running, "first-frame")
        finally:
            self.trace_calls(None)
            if running is not None and running.poll() is None:
                running.kill()
                running.wait()
            state.unlink(missing_ok=True)
        (self.artifacts / "first-frame-relay.txt").write_text(
            "\n".join(" ".join(str(p) for p in c) for c in self.answered_calls(stderr)))
        calls = [c for c in self.answered_calls(stderr)]
        main = next((c for c in calls if c[1] == "CreateWindowExW" and 'L"VORNA"' in c[2].split(",")[1]),
                    None)
        self.check(main is not None, "the main window's CreateWindowExW is in the trace")
        if main is None:
            return
        arguments = main[2].split(",")
        hwnd = int(main[3] or "0", 16)
        style = int(arguments[3], 16)
        self.check(style & 0x10000000 == 0, f"it is made without WS_VISIBLE (style {style:#x})")
        after = calls[calls.index(main) + 1:]
        on_main = [c for c in after if c[1] != "CreateWindowExW" and c[2] and
                   int(c[2].split(",")[0], 16) == hwnd]
        shows = [i for i, c in enumerate(on_main) if c[1] == "ShowWindow"]
        positions = [c for c in on_main if c[1] == "SetWindowPos"]
        shown_by_position = [c for c in positions if int(c[2].split(",")[6], 16) & 0x40]
        summary = [(c[1], c[2]) for c in on_main]
        print(f"# calls on the main window: {summary}", flush=True)
        self.check(len(shows) == 1 and int(on_main[shows[0]][2].split(",")[1], 16) == 3,
                   f"one ShowWindow, SW_SHOWMAXIMIZED ({[on_main[i][2] for i in shows]})")
        self.check(not shown_by_position, f"no SWP_SHOWWINDOW ({shown_by_position})")
        self.check(bool(shows) and any(c[1] == "SetWindowPos" for c in on_main[:shows[0]]),
                   "the show comes after the restore's SetWindowPos")
        filtered = any(c[1].startswith("ChangeWindowMessageFilter") for c in calls)
        self.check(filtered == self.runs_elevated(),
                   f"the hand-off window is opened to lower levels exactly when the copy runs "
                   f"elevated (opened: {filtered})")
        self.check(status == 0 and "maximized: 1" in where and "at: " in where,
                   f"the window came up maximised ({status}, {where})")

    def test_frame_theme(self):
        def run_frame_check(mode, label):
            result = self.wine(self.build / "wine-tests" / "frame_check.exe", mode, timeout=60)
            for line in result.stdout.splitlines():
                if line.startswith(("ok  ", "FAIL")):
                    self.check(line.startswith("ok  "), f"frame ({label}): {line[5:]}")
                elif line:
                    print(f"# frame ({label}): {line}", flush=True)
            self.check(result.returncode == 0, f"frame_check.exe {mode} ends with 0 ({result.returncode})")

        # The Windows version the prefix claims, for this program only: Windows 10 for the
        # system's choice, Windows 8.1 for a system before dark-mode support.
        claimed = r"HKCU\Software\Wine\AppDefaults\frame_check.exe"
        key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Themes\Personalize"
        try:
            self.set_registry_value(claimed, "Version", "win10")
            for value, expectation in (("0", "dark"), ("1", "light")):
                self.set_registry_value(key, "AppsUseLightTheme", value, "REG_DWORD")
                run_frame_check(expectation, f"Windows 10 prefix, AppsUseLightTheme {value}")
            self.set_registry_value(claimed, "Version", "win81")
            run_frame_check("older", "Windows 8.1 prefix")
        finally:
            self.wine("reg", "delete", claimed, "/f", timeout=60)

    # --- Windows as it really runs ------------------------------------------------------------
    RELAY_CALL = re.compile(r"^([0-9a-f]+):(Call|Ret)\s+[\w.]+\.(\w+)\((.*?)\)(?: retval=([0-9a-f]+))? ret=")

    def relay_calls(self, stderr):
        """The relayed calls in a program's standard error: (thread, "Call"/"Ret", function,
        arguments, return value) in their order."""
        return [match.groups() for match in map(self.RELAY_CALL.match, stderr.splitlines()) if match]

    def answered_calls(self, stderr):
        """The relayed calls in their order as [thread, function, arguments, return value]; a
        call that nests in another (through a window procedure) is matched on its thread."""
        calls, open_calls = [], {}
        for thread, kind, function, arguments, result in self.relay_calls(stderr):
            if kind == "Call":
                calls.append([thread, function, arguments, None])
                open_calls.setdefault(thread, []).append(calls[-1])
            elif open_calls.get(thread):
                open_calls[thread].pop()[3] = result
        return calls

    def trace_calls(self, functions, channels=""):
        """From now on Wine traces the calls vorna.exe makes to these functions (on standard
        error, with their thread) in the copies started through traced(); trace_calls(None)
        ends it."""
        key = r"HKCU\Software\Wine\Debug"
        if functions is None:
            self.tracing = None
            for value in ("RelayInclude", "RelayFromInclude"):
                self.wine("reg", "delete", key, "/v", value, "/f", timeout=60)
            return
        self.set_registry_value(key, "RelayInclude", ";".join(functions))
        self.set_registry_value(key, "RelayFromInclude", "vorna.exe")
        # The desktop process starts with the first program that needs it, and would inherit the
        # tracing: start it now.
        self.wine(self.build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "send-handoff", 2, timeout=60)
        self.tracing = "+relay" + channels

    def traced(self, start):
        """start() starts vorna.exe: with the tracing of trace_calls, if any."""
        if getattr(self, "tracing", None) is None:
            return start()
        self.env["WINEDEBUG"] = self.tracing
        try:
            return start()
        finally:
            self.env["WINEDEBUG"] = "-all"

    def start_with_runtime_double(self, name, env=None, through=()):
        """A copy of the program with the scripted runtime, started (through this launcher and its
        arguments, if any) and waited for until its page was played: (running process, log file)."""
        program = self.program_copy(name, self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll")
        log = self.work / f"{name}.log"
        self.env.update(dict(env or {}, VORNA_FAKE_WEBVIEW2_LOG=str(log)))
        running = self.traced(lambda: self.wine_background(*through, program))
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and running.poll() is None and not (
                log.exists() and "page played" in log.read_text(errors="replace")):
            time.sleep(0.2)
        return running, log

    def end_runtime_double(self, running, name, env=None):
        """Closes the main window of a program started by start_with_runtime_double; its status
        and standard error."""
        for key in ["VORNA_FAKE_WEBVIEW2_LOG", *(env or {})]:
            self.env.pop(key, None)
        if running.poll() is None:
            self.wine(self.build / "wine-tests" / "dialog_reader.exe", "vorna.exe", "close", timeout=60)
        status, _, stderr = self.await_exit(running, f"{name}: the program, closed", 60)
        return status, stderr

    def log_lines(self, log):
        return log.read_text(errors="replace").splitlines() if log.exists() else []

    def test_dpi_awareness_first(self):
        """Per-monitor DPI awareness is the first thing a copy asks for: before its first window
        (the hand-off window), device context or system metric, in a first and a later copy."""
        asked_for = ["SetProcessDpiAwarenessContext", "SetProcessDpiAwareness", "SetProcessDPIAware"]
        depends = ["CreateWindowExW", "GetDC", "GetDCEx", "GetWindowDC", "GetSystemMetrics",
                   "GetSystemMetricsForDpi", "GetDeviceCaps"]
        self.trace_calls(asked_for + depends + ["ChangeWindowMessageFilterEx"])
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        running = None
        try:
            running, _ = self.start_with_runtime_double("dpi-first")
            later = self.traced(lambda: self.wine(running.args[1], "--later", timeout=90))
            awareness = self.wine(reader, "vorna.exe", "awareness", timeout=60).stdout
            _, first_err = self.end_runtime_double(running, "dpi-first")
        finally:
            self.trace_calls(None)
            if running is not None and running.poll() is None:
                running.kill()
                running.wait()
        print("# " + awareness.strip().replace("\n", " / "), flush=True)
        # Per-monitor v2 where the system knows it, else per-monitor (Wine 8 knows v1 only).
        self.check(re.search(r"hand-off window: per-monitor(-v2)?$", awareness, re.M) is not None,
                   "the process's first window, the hand-off window, is per-monitor DPI aware")
        self.check(re.search(r"main window: per-monitor(-v2)?$", awareness, re.M) is not None,
                   "so is the main window")
        v2, v1 = "fffffffffffffffc", "fffffffffffffffd"
        for copy, stderr in (("first copy", first_err), ("later copy", later.stderr)):
            answered = [(name, arguments, result) for _, name, arguments, result in self.answered_calls(stderr)]
            asked = []
            for name, arguments, result in answered:
                if name not in asked_for:
                    break
                asked.append((name, arguments, result))
            rest = [name for name, _, _ in answered[len(asked):]]
            # Each next way only when the one before was refused (Wine refuses them all: its
            # processes start per-monitor aware, and it knows no v2).
            chain = [("SetProcessDpiAwarenessContext", v2), ("SetProcessDpiAwarenessContext", v1),
                     ("SetProcessDpiAwareness", "00000002"), ("SetProcessDPIAware", "")]
            refused = lambda name, result: result == ("00000000" if name != "SetProcessDpiAwareness"
                                                      else "80070005")
            self.check(bool(asked) and [(n, a) for n, a, _ in asked] == chain[:len(asked)] and
                       all(refused(n, r) for n, _, r in asked[:-1]),
                       f"{copy}: its first traced calls ask for per-monitor v2, else per-monitor, "
                       f"awareness ({asked})")
            made = [name for name in rest if name in depends]
            self.check(not any(name in asked_for for name in rest) and
                       (bool(made) if copy == "first copy" else "CreateWindowExW" not in rest),
                       f"{copy}: only then {', '.join(dict.fromkeys(made)) or 'nothing else'}"
                       + ("" if copy == "first copy" else ", and no window"))
        # Opened to lower integrity levels exactly when the copy runs above medium integrity
        # (Wine gives its processes the elevated token of an administrator).
        elevated = self.runs_elevated()
        handoff = next((c for c in self.relay_calls(first_err)
                        if c[2] == "ChangeWindowMessageFilterEx"), None)
        if elevated:
            self.check(handoff is not None and handoff[3].split(",")[1:] == ["0000004a", "00000001", "00000000"],
                       f"an elevated copy lets WM_COPYDATA through to the hand-off window ({handoff})")
        else:
            self.check(handoff is None, f"a copy at normal integrity does not open its hand-off window ({handoff})")

    def test_handoff_from_a_lower_level(self):
        """A copy running as administrator holds a mutex a normal start may only wait on: the
        start hands off to it, or waits for it; an oversized hand-off is ignored."""
        record = self.work / "elevated-handoff.bin"
        recorder = self.wine_background(self.build / "wine-tests" / "handoff_recorder.exe", record, "elevated")
        try:
            self.check(self.first_line(recorder) == "ready", "an elevated stand-in holds the names")
            result = self.wine(self.program_copy("below-elevated"), "--x", timeout=60)
            self.await_exit(recorder, "the elevated stand-in", 30, program="handoff_recorder.exe")
            data = record.read_bytes() if record.exists() else b""
            self.check(result.returncode == 0 and data.startswith(b"1542\n") and b"|--x\0" in data,
                       f"a start refused the mutex's full access hands off and ends with 0 "
                       f"({result.returncode}, {data[:60]!r})")
        finally:
            if recorder.poll() is None:
                recorder.kill()
                recorder.wait()
        # Not taken, the start waits on the mutex with a handle that may only wait: it goes on
        # as the first copy once the elevated copy lets go (here to the broken-installation
        # report: no loader), and ends with 0 when it does not within its wait.
        for mode, expected, what in (("ending", 101, "lets go: the start goes on as the first copy"),
                                     ("holding", 0, "keeps it: the start ends with 0 after its wait")):
            holder = self.wine_background(self.build / "wine-tests" / "handoff_recorder.exe",
                                          self.work / "elevated-ending.bin", "elevated", mode)
            try:
                self.first_line(holder)
                result = self.wine(self.program_copy(f"below-{mode}"), timeout=90)
                last = (result.stderr.strip().splitlines() or [""])[-1]
                self.check(result.returncode == expected and
                           (expected == 0 or "WebView2Loader.dll" in result.stderr),
                           f"the elevated copy refuses the hand-off and {what} ({result.returncode}: {last})")
            finally:
                if holder.poll() is None:
                    holder.kill()
                    holder.wait()

        access = self.wine(self.build / "wine-tests" / "mutex_access_check.exe", timeout=60)
        for line in access.stdout.splitlines():
            if line.startswith(("ok  ", "FAIL")):
                self.check(line.startswith("ok  "), f"mutex descriptor: {line[5:]}")
        self.check(access.returncode == 0, f"mutex_access_check.exe ends with 0 ({access.returncode})")

        reader = self.build / "wine-tests" / "dialog_reader.exe"
        running = None
        try:
            running, _ = self.start_with_runtime_double("handoff-size")
            outcomes = []
            for size in (32769, 32768):
                self.wine(reader, "vorna.exe", "minimize", timeout=60)
                sent = self.wine(reader, "vorna.exe", "send-handoff", size, timeout=60).stdout.strip()
                time.sleep(0.5)
                outcomes.append((sent, self.wine(reader, "vorna.exe", "state", timeout=60).stdout.strip()))
            self.check("delivered" in outcomes[0][0] and "minimized: 1" in outcomes[0][1],
                       f"a hand-off of 32 KiB + 1 byte is answered and ignored ({outcomes[0]})")
            self.check("delivered" in outcomes[1][0] and "minimized: 0" in outcomes[1][1],
                       f"one of 32 KiB brings the window back ({outcomes[1]})")
            status, _ = self.end_runtime_double(running, "handoff-size")
            self.check(status == 0, f"the program ends with 0 ({status})")
        finally:
            if running is not None and running.poll() is None:
                running.kill()
                running.wait()

    def test_message_filter_follows_the_token(self):
        """A normal copy (the limited token of Admin Approval Mode, at the medium integrity
        Windows gives it) leaves its hand-off window closed to lower levels; an elevated copy
        (Wine's own token) opens it to WM_COPYDATA."""
        launcher = self.build / "wine-tests" / "token_launcher.exe"
        level = self.wine(launcher, "normal", self.build / "wine-tests" / "mutex_access_check.exe",
                          "level", timeout=60).stdout
        print("# through the launcher: " + level.strip().replace("\n", " / "), flush=True)
        self.check("token: limited, elevation type 3" in level and "elevated: 0" in level,
                   "a copy started with the limited token of this user is not elevated, asked as "
                   "the program asks")
        self.trace_calls(["CreateWindowExW", "ChangeWindowMessageFilterEx", "ChangeWindowMessageFilter"])
        traces = {}
        try:
            for copy, through in (("normal", (launcher, "normal")), ("elevated", ())):
                running = None
                try:
                    running, _ = self.start_with_runtime_double(f"filter-{copy}", through=through)
                    # Later starts of the same user, normal and "Run as administrator", reach a
                    # normal copy by its mutex and hand-off window.
                    for later_copy, later_through in ((("normal", through), ("elevated", ()))
                                                      if copy == "normal" else ()):
                        later = self.wine(*later_through, running.args[-1], "--x", timeout=90)
                        self.check(later.returncode == 0 and running.poll() is None,
                                   f"a later {later_copy} start hands off to the normal copy and "
                                   f"ends with 0 ({later.returncode})")
                    status, stderr = self.end_runtime_double(running, f"filter-{copy}")
                    self.check(status == 0, f"the {copy} copy ends with 0 ({status})")
                    traces[copy] = self.answered_calls(stderr)
                finally:
                    if running is not None and running.poll() is None:
                        running.kill()
                        running.wait()
        finally:
            self.trace_calls(None)
        for copy, calls in traces.items():
            (self.artifacts / f"message-filter-{copy}-relay.txt").write_text(
                "\n".join(" ".join(str(p) for p in c) for c in calls))
            window = next((c for c in calls if c[1] == "CreateWindowExW" and
                           'L"id.dunvalestudio.vorna-sic"' in c[2]), None)
            filters = [c for c in calls if c[1].startswith("ChangeWindowMessageFilter")]
            print(f"# {copy} copy: hand-off window {window}, filter calls {filters}", flush=True)
            self.check(window is not None, f"{copy} copy: its hand-off window is made in the trace")
            if window is None:
                continue
            if copy == "normal":
                self.check(filters == [], f"normal copy: no ChangeWindowMessageFilterEx ({filters})")
            else:
                self.check(len(filters) == 1 and filters[0][1] == "ChangeWindowMessageFilterEx" and
                           filters[0][2].split(",") == [window[3], "0000004a", "00000001", "00000000"],
                           f"elevated copy: one ChangeWindowMessageFilterEx(hand-off window, "
                           f"WM_COPYDATA, MSGFLT_ALLOW, NULL) ({filters})")

    def test_start_beside_another_account(self):
        """Another account's copy in this session (an elevation as another user) holds a mutex
        that grants this user nothing, not even SYNCHRONIZE: a start neither hands off to it nor
        waits for it, it runs as its own copy (here to the broken-installation report)."""
        launcher = self.build / "wine-tests" / "token_launcher.exe"
        outcomes = {}
        for token, through in (("other account", (launcher, "other-account")), ("own", ())):
            record = self.work / f"beside-{len(outcomes)}.bin"
            other = self.wine_background(self.build / "wine-tests" / "handoff_recorder.exe", record,
                                         "other-user")
            try:
                self.first_line(other)
                result = self.wine(*through, self.program_copy(f"beside-other-{len(outcomes)}"),
                                   timeout=90)
                outcomes[token] = (result.returncode, record.exists(),
                                   "WebView2Loader.dll" in result.stderr, result.stdout.strip())
            finally:
                if other.poll() is None:
                    other.kill()
                    other.wait()
        print(f"# beside another account's copy (status, hand-off recorded, loader report, "
              f"launcher): {outcomes}", flush=True)
        status, handed, report, said = outcomes["other account"]
        self.check(said.startswith("token: other account"), f"the start ran with a token whose "
                   f"user and groups only deny ({said})")
        self.check(not handed and status == 101 and report,
                   f"it hands nothing off and, not waiting, runs as its own copy "
                   f"({status}, hand-off {handed}, loader report {report})")
        # Wine grants a mutex's owner SYNCHRONIZE whatever its descriptor says, and the stand-in
        # is owned by a group of Wine's own token: with that token the start takes the mutex
        # for a copy of its own user's.
        print(f"# with Wine's own token (the mutex's owner group): {outcomes['own']}", flush=True)

    def test_minimised_page(self):
        """Minimised, the web view is told it is not visible and keeps its size; any way back
        (restore, a later start, from maximised too) shows it again at the window's size."""
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        running = None
        try:
            running, log = self.start_with_runtime_double("minimised")
            steps = {}
            for step, action in (("minimise", "minimize"), ("restore", "restore"),
                                 ("maximise", "maximize"), ("minimise from maximised", "minimize"),
                                 ("later start", None)):
                before = len(self.log_lines(log))
                if action is None:
                    self.wine(running.args[1], timeout=60)
                else:
                    self.wine(reader, "vorna.exe", action, timeout=60)
                time.sleep(0.5)
                steps[step] = [l for l in self.log_lines(log)[before:] if l.startswith("controller.")]
            print(f"# {steps}", flush=True)
            status, _ = self.end_runtime_double(running, "minimised")
        finally:
            if running is not None and running.poll() is None:
                running.kill()
                running.wait()
        sizes = lambda step: [l.split()[1] for l in steps.get(step, []) if l.startswith("controller.bounds")]
        for step in ("minimise", "minimise from maximised"):
            self.check(steps.get(step) == ["controller.visible 0"],
                       f"{step}: IsVisible FALSE and no new bounds ({steps.get(step)})")
        for step in ("restore", "maximise", "later start"):
            shown = "controller.visible 1" in steps.get(step, []) or step == "maximise"
            self.check(shown and "controller.visible 0" not in steps.get(step, []) and
                       bool(sizes(step)) and "0x0" not in sizes(step),
                       f"{step}: IsVisible TRUE at the window's size ({steps.get(step)})")
        self.check(sizes("later start")[-1:] == sizes("maximise")[-1:],
                   "a window minimised while maximised comes back at its maximised size")
        self.check(status == 0, f"the program ends with 0 ({status})")

    def test_support_log(self):
        """Started the way Explorer starts it (no standard handles), the program keeps its support
        log in the local application-data folder: the start with the system and DPI, the version
        the runtime's environment gives, the check, the start page and the end."""
        starter = self.build / "wine-tests" / "explorer_start.exe"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        program = self.program_copy("support-log", loader)
        local = self.windows_user_folder() / "AppData" / "Local" / IDENTIFIER
        roaming = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER
        log = local / "vorna.log"
        log.unlink(missing_ok=True)
        calls = self.work / "support-log-calls.log"
        self.env["VORNA_FAKE_WEBVIEW2_LOG"] = str(calls)
        stamp = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} [+-]\d\d:\d\d (.*)$")

        def texts():
            if not log.exists():
                return []
            lines = log.read_text(errors="replace").splitlines()
            return [m.group(1) if m else "UNSTAMPED " + line
                    for line, m in ((line, stamp.match(line)) for line in lines)]

        running = self.wine_background(starter, program)
        try:
            deadline = time.monotonic() + 90
            # The start page is chosen before the web view's environment exists: wait for both.
            while time.monotonic() < deadline and running.poll() is None:
                said = texts()
                if (any(t.startswith("start page: ") for t in said) and
                        any(t.startswith("web engine: ") for t in said)):
                    break
                time.sleep(0.2)
            close = self.wine(reader, "vorna.exe", "close", timeout=60)
            self.check(close.returncode == 0, "the main window is asked to close")
            status, stdout, _ = self.await_exit(running, "the program started without standard handles",
                                                60, program="explorer_start.exe", log=calls)
            self.check(status == 0 and "status 0" in stdout, f"it ends with 0 ({stdout.strip()})")
            got = texts()
            if log.exists():
                shutil.copy(log, self.artifacts / "vorna.log")
            if calls.exists():
                shutil.copy(calls, self.artifacts / "support-log-calls.log")
            print("# " + "\n# ".join(got), flush=True)
            self.check(bool(got) and not [t for t in got if t.startswith("UNSTAMPED ")],
                       f"the log lies in the local folder ({log}), every line after the local time and its offset")
            self.check(not (roaming / "vorna.log").exists(), "never in the roaming folder")
            start = [t for t in got if t.startswith("start: ")]
            self.check(len(start) == 1 and re.fullmatch(r"start: VORNA \d+\.\d+\.\d+, Windows \d+\.\d+\.\d+, DPI \d+",
                                                         start[0]) is not None,
                       f"the start line names the version, the system and the DPI ({start})")
            self.check("web engine: WebView2 runtime 120.0.2210.133" in got and
                       "environment.version asked" in calls.read_text(errors="replace"),
                       "the runtime's version comes from its environment's get_BrowserVersionString")
            checks = [t for t in got if t.startswith("check: ")]
            self.check(len(checks) == 1 and re.fullmatch(r"check: unreachable via \S.* in \d+ ms", checks[0]) is not None,
                       f"the check's result, route and time ({checks})")
            self.check("start page: built-in index.html" in got, "the start page chosen")
            self.check(got[-1:] == ["end: status 0"], f"the end and its status ({got[-1:]})")
        finally:
            self.env.pop("VORNA_FAKE_WEBVIEW2_LOG", None)
            if running.poll() is None:
                running.kill()
                running.wait()

    def test_fatal_report_dialogs(self):
        """A fatal report reaches a user who has no console: started like Explorer starts it
        (no standard handles), the program also shows it in a dialog; with standard error it
        does not; the missing-runtime dialog is never followed by it."""
        starter = self.build / "wine-tests" / "explorer_start.exe"
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        program = self.program_copy("fatal-unseen")
        plain = self.wine(program, timeout=60)
        self.check(plain.returncode == 101 and "WebView2Loader.dll" in plain.stderr,
                   f"with standard error the report goes there and the program ends by itself ({plain.returncode})")
        started = self.wine_background(starter, program)
        try:
            lines = self.wine(reader, "vorna.exe", "read", "VORNA", timeout=60).stdout.splitlines()
            print("# " + "\n# ".join(lines), flush=True)
            texts = [line.split(" | ", 1)[1] for line in lines if line.startswith("child: ") and " | " in line]
            self.check("title: VORNA" in lines and "VORNA tidak dapat dimulai." in texts,
                       "without standard error a dialog titled VORNA says the program cannot start")
            self.check(any("WebView2Loader.dll" in t and "installation is broken" in t for t in texts),
                       "with the report as its content")
            self.check([l for l in lines if l.startswith("child: Button | ")] == ["child: Button | OK"],
                       "and one OK button")
            self.wine(reader, "vorna.exe", "ok", "VORNA", timeout=60)
            status, stdout, _ = self.await_exit(started, "the program after the fatal dialog", 60,
                                                program="explorer_start.exe")
            self.check(status == 101 and "status 101" in stdout, f"after OK it ends with 101 ({stdout.strip()})")
        finally:
            if started.poll() is None:
                started.kill()
                started.wait()

        missing = self.wine_background(starter, self.program_copy("fatal-no-runtime", self.build / "WebView2Loader.dll"))
        try:
            read = self.wine(reader, "vorna.exe", "read", timeout=60).stdout
            self.wine(reader, "vorna.exe", "ok", timeout=60)
            # A second dialog would hold the program: it ends by itself, or the wait fails.
            status, stdout, _ = self.await_exit(missing, "the program after the missing-runtime dialog", 60,
                                                program="explorer_start.exe")
            self.check("title: Error" in read and status == 101,
                       f"no runtime: the missing-runtime dialog alone, then 101 ({stdout.strip()})")
        finally:
            if missing.poll() is None:
                missing.kill()
                missing.wait()

    def test_page_lost_dialogs(self):
        """After start-up, a page the program gives up on is explained in a dialog over the
        window, whoever reads standard error: a crash loop, and a web view that cannot be made
        again after its browser process was lost."""
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        cases = (("crash-loop-dialog", {"VORNA_FAKE_WEBVIEW2_FAILURES": "1", "VORNA_FAKE_WEBVIEW2_CRASH_LOOP": "1"},
                  "Proses halaman web berhenti 3 kali", "a crash loop"),
                 ("rebuild-refused", {"VORNA_FAKE_WEBVIEW2_FAILURES": "0", "VORNA_FAKE_WEBVIEW2_REFUSE_AGAIN": "1"},
                  "vorna: the web view could not be created again: ", "a web view that cannot be made again"))
        for name, env, line, what in cases:
            running, log = None, self.work / f"{name}.log"
            try:
                running, log = self.start_with_runtime_double(name, env)
                lines = self.wine(reader, "vorna.exe", "read", "VORNA", timeout=60).stdout.splitlines()
                texts = [l.split(" | ", 1)[1] for l in lines if l.startswith("child: ") and " | " in l]
                self.check("Halaman VORNA tidak dapat dimuat ulang." in texts and
                           any(t.startswith(line) for t in texts) and "child: Button | OK" in lines,
                           f"{what}: the dialog says the page cannot be loaded again, with the line ({texts})")
                self.wine(reader, "vorna.exe", "ok", "VORNA", timeout=60)
                state = self.wine(reader, "vorna.exe", "state", timeout=60).stdout.strip()
                status, stderr = self.end_runtime_double(running, name, env)
                self.check(status == 0 and "visible: 1" in state and
                           sum(l.startswith(line) for l in stderr.splitlines()) == 1,
                           f"{what}: the line on standard error once, the window stays, the program "
                           f"ends with 0 ({state}, {status})")
            finally:
                if log.exists():
                    shutil.copy(log, self.artifacts / f"{name}.log")
                if running is not None and running.poll() is None:
                    running.kill()
                    running.wait()

    def test_launch_off_the_handler(self):
        """A link handed to the system leaves the web view's handler at once: ShellExecuteExW runs
        on a worker thread in an apartment of its own, waits for the launch, and names the
        window the user acted in as the owner of any prompt."""
        self.trace_calls(["CreateWindowExW", "CoInitializeEx", "CoUninitialize", "ShellExecuteExW"],
                         channels=",+exec")
        running = None
        try:
            running, _ = self.start_with_runtime_double("launch-worker")
            opened = self.wait_for_xdg_open("https://example.com/elsewhere?from=vorna")
            status, stderr = self.end_runtime_double(running, "launch-worker")
        finally:
            self.trace_calls(None)
            if running is not None and running.poll() is None:
                running.kill()
                running.wait()
        (self.artifacts / "launch-worker.trace").write_text(stderr)
        calls = self.answered_calls(stderr)
        main = next((c for c in calls if c[1] == "CreateWindowExW" and 'L"VORNA"' in c[2]), None)
        main_thread = main[0] if main else None
        window = int(main[3], 16) if main and main[3] else None
        launches = [c for c in calls if c[1] == "ShellExecuteExW"]
        threads = {c[0] for c in launches}
        self.check(opened and bool(launches) and main_thread is not None and main_thread not in threads,
                   f"the launches run off the main thread {main_thread} (threads {sorted(threads)})")
        sequences = [[(c[1], c[2]) for c in calls if c[0] == thread] for thread in threads]
        self.check(bool(sequences) and all(
            [name for name, _ in sequence] == ["CoInitializeEx", "ShellExecuteExW", "CoUninitialize"] and
            sequence[0][1] == "00000000,00000006" for sequence in sequences),
                   "each on a thread of its own that enters a single-threaded apartment without OLE1 "
                   f"DDE (COINIT 0x6) and leaves it after the launch ({sequences})")
        masks = re.findall(r"trace:exec:SHELL_execute mask=0x([0-9a-f]+) hwnd=([0-9a-fA-F]+)", stderr)
        self.check(bool(masks) and all(int(m, 16) & 0x100 and window is not None and int(h, 16) == window
                                       for m, h in masks),
                   f"with SEE_MASK_NOASYNC and the main window as the owner ({masks}, window {window})")
        self.check(status == 0, f"the program ends with 0 ({status})")

    def test_busy_state_file(self):
        """A window-state file another program holds open without FILE_SHARE_DELETE for a moment
        is saved once it lets go; held for longer than the tries last, the old file stays as it
        was and no temporary is left."""
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        windows_state = (f"C:\\users\\{self.windows_user_folder().name}\\AppData\\Roaming\\"
                         f"{IDENTIFIER}\\.window-state.json")
        reader = self.build / "wine-tests" / "dialog_reader.exe"
        old = '{\n  "main": {"width": 1234}\n}'
        for held_ms, saved in ((300, True), (3000, False)):
            state.parent.mkdir(parents=True, exist_ok=True)
            state.write_text(old)
            running = None
            try:
                running, _ = self.start_with_runtime_double(f"busy-state-{held_ms}")
                held = self.wine(reader, "vorna.exe", "close-holding", windows_state, held_ms, timeout=60)
                status, _, _ = self.await_exit(running, f"the program closed with its file held {held_ms} ms", 60)
            finally:
                self.env.pop("VORNA_FAKE_WEBVIEW2_LOG", None)
                if running is not None and running.poll() is None:
                    running.kill()
                    running.wait()
            text = state.read_text() if state.exists() else ""
            left = sorted(p.name for p in state.parent.glob("*.tmp"))
            if saved:
                self.check(held.returncode == 0 and status == 0 and text != old and '"main"' in text,
                           f"held {held_ms} ms: the state is saved once the file is free ({status})")
            else:
                self.check(held.returncode == 0 and status == 0 and text == old,
                           f"held {held_ms / 1000:.0f} s: the program gives up, the old file intact ({status})")
            self.check(left == [], f"held {held_ms} ms: no temporary left ({left})")
        state.unlink(missing_ok=True)

    def test_random_source(self):
        result = self.wine(self.build / "wine-tests" / "random_check.exe", timeout=60)
        for line in result.stdout.splitlines():
            if line.startswith(("ok  ", "FAIL")):
                self.check(line.startswith("ok  "), f"nonce source: {line[5:]}")
        self.check(result.returncode == 0, f"random_check.exe ends with 0 ({result.returncode})")

    def run_failures(self, name, failures, crash_loop, until, seconds=60):
        """Runs the program with the scripted runtime raising process failures; returns the log
        lines, the program's standard error and the main window's state once `until` held."""
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        program = self.program_copy(name, loader)
        log = self.work / f"{name}.log"
        self.env.update({"VORNA_FAKE_WEBVIEW2_LOG": str(log), "VORNA_FAKE_WEBVIEW2_FAILURES": failures})
        if crash_loop:
            self.env["VORNA_FAKE_WEBVIEW2_CRASH_LOOP"] = "1"
        running = self.wine_background(program)
        try:
            deadline = time.monotonic() + seconds
            lines = []
            while time.monotonic() < deadline and running.poll() is None:
                lines = log.read_text(errors="replace").splitlines() if log.exists() else []
                if until(lines):
                    break
                time.sleep(0.2)
            time.sleep(1)  # anything the program would still do, it does now
            lines = log.read_text(errors="replace").splitlines() if log.exists() else []
            shutil.copy(log, self.artifacts / f"{name}.log")
            reader = self.build / "wine-tests" / "dialog_reader.exe"
            state = self.wine(reader, "vorna.exe", "state", timeout=60).stdout.strip()
            self.wine(reader, "vorna.exe", "close", timeout=60)
            _, _, stderr = self.await_exit(running, f"{name}: the program, closed", 60, log=log)
            self.check(running.returncode == 0, f"{name}: closing the window ends the program with 0 "
                       f"({running.returncode})")
            return lines, stderr, state
        finally:
            for key in ("VORNA_FAKE_WEBVIEW2_LOG", "VORNA_FAKE_WEBVIEW2_FAILURES",
                        "VORNA_FAKE_WEBVIEW2_CRASH_LOOP"):
                self.env.pop(key, None)
            if running.poll() is None:
                running.kill()
                running.wait()

    def test_process_failures(self):
        """Render process exited: reload. Browser process exited: a new web view on the address
        shown. One report of a busy page, or any other process: nothing. A crash loop stops
        after three tries."""
        lines, _, state = self.run_failures(
            "process-failures", "1,2,3,0",
            crash_loop=False, until=lambda lines: "process-failed 0" in lines and
            lines[lines.index("process-failed 0"):].count("page played") >= 1)
        after = {}
        for kind in ("1", "2", "3", "0"):
            marker = f"process-failed {kind}"
            if marker in lines:
                rest = lines[lines.index(marker) + 1:]
                nxt = next((i for i, l in enumerate(rest) if l.startswith("process-failed ")), len(rest))
                after[kind] = rest[:nxt]
        offline = "http://vorna.localhost/"
        reloaded = lambda kind: any(l.startswith("reload " + offline) for l in after.get(kind, [])) and \
            "page played" in after.get(kind, [])
        self.check(reloaded("1"), "a render process that exited: the page is reloaded and shown again")
        self.check("2" in after and not any(l.startswith(("reload", "environment", "navigate "))
                                            for l in after["2"]),
                   "one report of a page that does not respond: the page is kept as it is")
        self.check("3" in after and not any(l.startswith(("reload", "environment", "navigate "))
                                            for l in after["3"]),
                   "a frame's render process that exited: nothing is done")
        rebuilt = after.get("0", [])
        self.check(any(l.startswith("environment data ") for l in rebuilt) and
                   any(l.startswith("controller.create") for l in rebuilt) and
                   any(l.startswith("navigate " + offline) for l in rebuilt) and
                   "page played" in rebuilt and any(l.startswith("script ") for l in rebuilt) and
                   "filter http://vorna.localhost/* 0 sources 4294967295" in rebuilt,
                   "the browser process exited: a new web view with its scripts and filter (workers "
                   "included) shows the address again")
        self.check("visible: 1" in state, f"the window is still there ({state})")

        lines, stderr, state = self.run_failures(
            "crash-loop", "1", crash_loop=True,
            until=lambda lines: sum(l.startswith("reload ") for l in lines) >= 3, seconds=30)
        reloads = sum(l.startswith("reload ") for l in lines)
        deaths = sum(l.startswith("process-failed ") for l in lines)
        self.check(reloads == 3 and deaths == 4,
                   f"a page that dies again before it is shown is reloaded three times, then left "
                   f"({reloads} reloads, {deaths} failures)")
        reported = [l for l in stderr.splitlines() if "jendela dibiarkan apa adanya" in l]
        self.check(len(reported) == 1 and "visible: 1" in state,
                   f"one line goes to standard error and the window stays ({reported}, {state})")

    def run_popups(self, name, env, until, seconds=90, settle=1):
        """Runs the program with the scripted runtime opening allowed new windows; returns the
        log lines once `until` held, after closing the main window, and the exit status."""
        loader = self.build / "wine-tests" / "fake-runtime" / "WebView2Loader.dll"
        program = self.program_copy(name, loader)
        log = self.work / f"{name}.log"
        env = dict(env, VORNA_FAKE_WEBVIEW2_LOG=str(log))
        self.env.update(env)
        running = self.wine_background(program)
        try:
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and running.poll() is None:
                lines = log.read_text(errors="replace").splitlines() if log.exists() else []
                if until(lines):
                    break
                time.sleep(0.2)
            time.sleep(settle)
            reader = self.build / "wine-tests" / "dialog_reader.exe"
            self.wine(reader, "vorna.exe", "close", timeout=60)
            status, _, _ = self.await_exit(running, f"{name}: the program, closed", 60, log=log)
            return (log.read_text(errors="replace").splitlines() if log.exists() else []), status
        finally:
            if log.exists():
                shutil.copy(log, self.artifacts / f"{name}.log")
            for key in env:
                self.env.pop(key, None)
            if running.poll() is None:
                running.kill()
                running.wait()

    def test_popups(self):
        """A new window the policy allows is a window of the program: the runtime gets a web view
        of the program's making, from the opener's environment, with every handler in place."""
        allowed = "http://vorna.localhost/"
        lines, status = self.run_popups(
            "popup", {"VORNA_FAKE_WEBVIEW2_POPUP": allowed},
            until=lambda lines: any(l.startswith("popup window after close") for l in lines))
        self.check(f"new-window {allowed} deferred" in lines and
                   f"new-window {allowed} completed: supplied" in lines,
                   "an allowed new window waits for the program, which supplies the web view")
        supplied = next((l for l in lines if l.startswith("popup supplied ")), "")
        self.check(supplied == f"popup supplied {allowed}: scripts 2, filters 0, navigations 0, "
                   "handlers navigation,new-window,message,close,title",
                   "scripts and handlers are in place before the web view is handed over, the "
                   f"request filter is not yet, and the program never navigates it ({supplied})")
        self.check(sum(l.startswith("environment data ") for l in lines) == 1 and
                   sum(l.startswith("controller.create") for l in lines) == 2,
                   "the pop-up's web view comes from the opener's environment")
        self.check(lines.count("filter http://vorna.localhost/* 0 sources 4294967295") == 1 and
                   "popup filter http://vorna.localhost/* 0 sources 1" in lines,
                   "the main window's web view filters the internal origin for workers too, the "
                   "pop-up's for its documents only: one worker filter per profile")
        self.check("popup filter http://vorna.localhost/* 0 sources 1" in lines and
                   any(l.startswith("response http://vorna.localhost/ 200 OK") for l in
                       lines[lines.index(supplied) if supplied in lines else 0:]),
                   "the internal origin is filtered after the hand-over and its page is served")
        reply = next((l for l in lines if l.startswith("popup reply ")), "")
        self.check(reply.startswith('popup reply {"__vornaIpcReply":1,"error":') and "not allowed" in reply,
                   f"the pop-up's page request is refused ({reply})")
        self.check("popup navigation https://example.com/elsewhere?from=vorna cancelled" in lines and
                   "popup new-window https://example.com/popup?from=vorna handled" in lines,
                   "in the pop-up, an external navigation and an external new window are refused")
        window = next((l for l in lines if l.startswith("popup window title ")), "")
        self.check(window == "popup window title 'Halaman pop-up' client 500x400 visible 1",
                   f"the pop-up shows with the page's size and title ({window})")
        self.check("popup window after close: gone" in lines, "window.close() closes the pop-up")
        self.check(status == 0, f"closing the main window ends the program with 0 ({status})")

        lines, status = self.run_popups(
            "popup-stays", {"VORNA_FAKE_WEBVIEW2_POPUP": allowed, "VORNA_FAKE_WEBVIEW2_POPUP_STAYS": "1"},
            until=lambda lines: any(l.startswith("popup window title ") for l in lines))
        state = self.windows_user_folder() / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        self.check(status == 0 and lines.count("controller.close") == 2,
                   f"the pop-up closes with the main window ({status}, "
                   f"{lines.count('controller.close')} web views closed)")
        self.check(state.is_file() and '"main"' in state.read_text() and "popup" not in state.read_text(),
                   "the pop-up is not recorded in the window state")

        count = 40
        lines, status = self.run_popups(
            "popup-flood", {"VORNA_FAKE_WEBVIEW2_POPUP": allowed, "VORNA_FAKE_WEBVIEW2_POPUP_COUNT": str(count)},
            until=lambda lines: sum(l.startswith("popup window after close") for l in lines) >= count,
            seconds=240)
        supplied = sum(l == f"new-window {allowed} completed: supplied" for l in lines)
        gone = sum(l == "popup window after close: gone" for l in lines)
        self.check(supplied == count and gone == count and status == 0,
                   f"{count} windows opened at once: each supplied, each closed by its page, the "
                   f"program ends with 0 ({supplied} supplied, {gone} gone, status {status})")

        lines, status = self.run_popups(
            "popup-opener-closes", {"VORNA_FAKE_WEBVIEW2_POPUP": allowed,
                                    "VORNA_FAKE_WEBVIEW2_POPUP_COUNT": str(count),
                                    "VORNA_FAKE_WEBVIEW2_POPUP_STAYS": "1"},
            until=lambda lines: sum(l == f"new-window {allowed} deferred" for l in lines) >= count,
            settle=0)
        made = lines.count("controller.ready")
        closed = lines.count("controller.close")
        self.check(status == 0 and closed == made,
                   f"the main window closed while {count} pop-ups are being made, one after another: "
                   f"every web view made is closed, the program ends with 0 ({made} made, "
                   f"{closed} closed, status {status})")

    def test_default_icon(self):
        for program, expectation in (("icon_check.exe", "present"), ("icon_check_bare.exe", "absent")):
            result = self.wine(self.build / "wine-tests" / program, expectation, timeout=60)
            for line in result.stdout.splitlines():
                if line.startswith(("ok  ", "FAIL")):
                    self.check(line.startswith("ok  "), f"default window icon: {line[5:]}")
            self.check(result.returncode == 0, f"{program} ends with 0 ({result.returncode})")

    def measure_url_conformance(self):
        # The conformance data lies in shared/ beside the checkout, as for the native URL tests.
        data = SOURCE_ROOT.parent / "shared" / "conformance" / "urltestdata.json"
        if not data.is_file():
            print("# URL conformance data not found; the Windows IDNA measurement is skipped")
            return
        result = self.wine(self.build / "wine-tests" / "url_conformance_check.exe", data, timeout=120)
        self.check(result.returncode == 0 and "conformance: " in result.stdout,
                   "the Windows build of the URL parser runs the conformance data")
        for line in result.stdout.splitlines():
            print(f"# url under Wine: {line}", flush=True)

    def session_check(self, *args, timeout=120):
        result = self.wine(self.build / "wine-tests" / "session_check.exe", *args, timeout=timeout)
        for line in result.stdout.splitlines():
            if line.startswith(("ok  ", "FAIL")):
                self.check(line.startswith("ok  "), f"session ({args[0]}): {line[5:]}")
            elif line.startswith("# "):
                print(line, flush=True)
        return result

    def test_session_edges(self):
        program = self.build / "wine-tests" / "session_check.exe"
        placement = self.session_check("placement")
        self.check(placement.returncode == 0, f"maximise, minimise, restore: ends with 0 ({placement.returncode})")

        running = self.wine_background(program, "end-session")
        try:
            line = self.first_line(running)
            self.check(line == "ready", f"the program runs until the session ends ({line!r})")
            sender = self.session_check("send-end-session", timeout=60)
            self.check(sender.returncode == 0, "the end of the session is announced")
            self.await_exit(running, "the program at the end of the session", 30,
                            program="session_check.exe")
            self.check(running.returncode == 0,
                       f"the program ends with 0 at the end of the session ({running.returncode})")
        finally:
            if running.poll() is None:
                running.kill()
                running.wait()

        hung = self.wine_background(program, "hung")
        try:
            line = self.first_line(hung)
            self.check(line == "hung", f"a first copy stops handling messages ({line!r})")
            started = time.monotonic()
            later = self.wine(program, "later", timeout=60)
            waited = time.monotonic() - started
            self.check(later.returncode == 0 and waited < 20,
                       f"a start beside a hung copy ends with 0 after its wait, without a "
                       f"window ({later.returncode} after {waited:.1f} s)")
        finally:
            hung.kill()
            hung.wait()

        ending = self.session_check("ending", timeout=90)
        self.check(ending.returncode == 0, f"a start during the shut-down ({ending.returncode})")

    def test_shell(self):
        program = self.build / "wine-tests" / "shell_check.exe"
        for run in ("first", "second"):
            result = self.wine(program, run, timeout=120)
            for line in result.stdout.splitlines():
                if line.startswith(("ok  ", "FAIL")):
                    self.check(line.startswith("ok  "), f"shell ({run} run): {line[5:]}")
                elif line:
                    print("# " + line, flush=True)
            self.check(result.returncode == 0, f"shell check, {run} run, ends with 0 ({result.returncode})"
                       + (": " + result.stderr.strip()[-300:] if result.returncode else ""))
        user = self.windows_user_folder()
        state = user / "AppData" / "Roaming" / IDENTIFIER / ".window-state.json"
        data = user / "AppData" / "Local" / IDENTIFIER
        self.check(state.is_file(), f"the window-state file lies in the prefix's roaming folder ({state})")
        self.check(data.is_dir(), f"the web data folder lies in the prefix's local folder ({data})")
        if state.is_file():
            shutil.copy(state, self.artifacts / "window-state.json")


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    run = Run(Path(sys.argv[1]).resolve())
    tests = [run.test_resources, run.test_broken_loader, run.test_shipped_loader, run.test_probe,
             run.test_proxy_settings,
             run.test_opener, run.test_handoff_payload, run.test_missing_runtime,
             run.test_installer, run.test_signed_install_and_upgrade, run.test_scale_150,
             run.test_shell, run.test_session_edges, run.test_program_with_runtime_double,
             run.test_runtime_keeps_downloads_and_keys, run.test_task_pool_shutdown,
             run.test_close_cycles, run.test_second_start_while_the_window_is_made,
             run.test_close_tag_while_the_window_is_made, run.test_process_failures,
             run.test_busy_page,
             run.test_downloads_ask_before_close,
             run.test_popups, run.test_default_icon, run.test_random_source,
             run.test_frame_theme, run.test_dpi_awareness_first,
             run.test_handoff_from_a_lower_level, run.test_window_state_across_scales,
             run.test_message_filter_follows_the_token, run.test_start_beside_another_account,
             run.test_restored_first_frame, run.test_minimised_page,
             run.test_fatal_report_dialogs, run.test_support_log, run.test_page_lost_dialogs,
             run.test_launch_off_the_handler, run.test_busy_state_file,
             run.measure_url_conformance]
    if len(sys.argv) > 2:
        tests = [test for test in tests if test.__name__ in sys.argv[2:]]
    try:
        run.start()
    except Exception:  # noqa: BLE001 - the set-up's failure is the run's one failure
        run.check(False, "the Wine environment starts:\n" + traceback.format_exc())
        tests = []
    for test in tests:
        # An exception in one test is that test's failure; the others still run.
        try:
            test()
        except Exception:  # noqa: BLE001
            run.check(False, f"{test.__name__} ran to its end:\n" + traceback.format_exc())
    try:
        run.stop()
    except Exception:  # noqa: BLE001
        run.check(False, "the Wine environment stops:\n" + traceback.format_exc())
    print("# not shown under Wine:")
    for item in NOT_SHOWN:
        print(f"#   - {item}")
    print(f"{run.passed} passed, {run.failed} failed")
    sys.exit(0 if run.failed == 0 else 1)


if __name__ == "__main__":
    main()
