"""The Debian package installed for real: an older version first, this one over it, `vorna`
started from PATH under Xvfb + openbox, then purged while it runs.

Usage: package_install_test.py DEB CLOSE_HELPER OUTPUT_DIR
Needs root (it installs into the system); without root it exits with 77 (skipped).

What it shows: the upgrade and the purge succeed; the program runs from PATH with its window on
the offline page and the window class of the desktop entry; a purge while it runs does not
disturb it; the user's own files stay; and /usr, /etc and /opt hold what they held before,
apart from the caches that dpkg triggers rebuild.
"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from xsession import (check, Fail, XSession, fresh_home, hex_color, offline_command,  # noqa: E402
                      scratch_dir, stop, wait_for)

SKIPPED = 77
APP_ID = "id.dunvalestudio.vorna"
BUTTON_CYAN = hex_color("#38d5f7")
TREES = ("/usr", "/etc", "/opt")
# Rebuilt by the triggers of hicolor-icon-theme, desktop-file-utils and shared-mime-info.
TRIGGER_CACHES = re.compile(r"^(/usr/share/icons/[^/]+/icon-theme\.cache"
                            r"|/usr/share/applications/mimeinfo\.cache"
                            r"|/usr/share/mime/.*)$")
APT = ["apt-get", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=300"]


def run(argv, **kwargs):
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    result = subprocess.run(argv, capture_output=True, text=True, env=env, **kwargs)
    check(result.returncode == 0,
          f"{' '.join(argv)} failed ({result.returncode}):\n{result.stdout}\n{result.stderr}")
    return result.stdout


def installed_version():
    result = subprocess.run(["dpkg-query", "-W", "-f", "${Status} ${Version}", "vorna"],
                            capture_output=True, text=True)
    fields = result.stdout.split()
    if result.returncode != 0 or fields[:3] != ["install", "ok", "installed"]:
        return None
    return fields[3]


def parser_reads_profile():
    parser = shutil.which("apparmor_parser", path="/usr/sbin:/sbin")
    return parser is not None and subprocess.run(
        [parser, "--skip-kernel-load", "--skip-cache", "/usr/share/vorna/apparmor/vorna"],
        capture_output=True).returncode == 0


def listed(path):
    return os.path.exists(path) or os.path.islink(path)


def snapshot():
    """Every path under the trees with its type, size and (for links) target."""
    entries = {}
    for tree in TREES:
        if not os.path.isdir(tree):
            continue
        out = subprocess.run(["find", tree, "-xdev", "-printf", r"%y %s %l\t%p\0"],
                             capture_output=True).stdout
        for record in out.split(b"\0"):
            if not record:
                continue
            info, _, path = record.decode("utf-8", "surrogateescape").partition("\t")
            if TRIGGER_CACHES.match(path):
                continue
            kind, size, target = (info.split(" ", 2) + [""])[:3]
            # A folder's size follows its directory blocks, not what it holds.
            entries[path] = (kind, target) if kind == "d" else (kind, size, target)
    return entries


def older_package(deb, folder):
    """The same package under the version 0.0.1, to be installed over."""
    tree = os.path.join(folder, "tree")
    run(["dpkg-deb", "-R", deb, tree])
    control = os.path.join(tree, "DEBIAN", "control")
    with open(control) as f:
        text = f.read()
    with open(control, "w") as f:
        f.write(re.sub(r"(?m)^Version: .*$", "Version: 0.0.1", text))
    older = os.path.join(folder, "vorna_0.0.1.deb")
    run(["dpkg-deb", "--root-owner-group", "--build", tree, older])
    return older


def window_class(x, window):
    out = x.property(window, "WM_CLASS")
    return re.findall(r'"([^"]*)"', out)


def install_run_purge(deb, close_helper, output_dir):
    before = snapshot()
    with scratch_dir("vorna-package-") as root:
        older = older_package(deb, root)
        try:
            run(APT + ["install", older])
            check(installed_version() == "0.0.1", "the older version did not install")
            run(APT + ["install", os.path.abspath(deb)])
            version = installed_version()
            check(version is not None and version != "0.0.1",
                  f"the upgrade left version {version}")

            for path in ("/usr/bin/vorna", "/usr/bin/vorna-probe",
                         f"/usr/share/applications/{APP_ID}.desktop",
                         f"/usr/share/metainfo/{APP_ID}.metainfo.xml",
                         f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                         f"/usr/share/icons/hicolor/256x256/apps/{APP_ID}.png",
                         "/usr/share/doc/vorna/copyright", "/usr/share/doc/vorna/changelog.gz",
                         "/usr/share/man/man1/vorna.1.gz", "/usr/share/man/man1/vorna-probe.1.gz",
                         "/usr/share/vorna/apparmor/vorna"):
                check(listed(path), f"{path} is not installed")
            # The AppArmor profile goes in place wherever the system's parser reads it.
            check(listed("/etc/apparmor.d/vorna") == parser_reads_profile(),
                  f"/etc/apparmor.d/vorna is there: {listed('/etc/apparmor.d/vorna')}, and the "
                  f"parser reads it: {parser_reads_profile()}")
            # A package that brings another parser makes the same decision again.
            run(["dpkg-trigger", "--no-await", "/usr/sbin/apparmor_parser"])
            triggered = run(["dpkg", "--triggers-only", "--pending"])
            check("Processing triggers for vorna" in triggered,
                  f"the parser's file trigger did not reach vorna: {triggered}")
            check(listed("/etc/apparmor.d/vorna") == parser_reads_profile(),
                  "the trigger decided otherwise about the AppArmor profile")
            check(shutil.which("vorna") == "/usr/bin/vorna",
                  f"vorna on PATH is {shutil.which('vorna')}")
            usage = subprocess.run(["vorna-probe"], capture_output=True, text=True)
            check(usage.returncode == 2 and "usage: vorna-probe" in usage.stderr,
                  f"vorna-probe without arguments: {usage.returncode} {usage.stderr!r}")

            run_installed_program(close_helper, output_dir, root)
        finally:
            # Installed, half-installed or only configuration files left: purge all the same.
            if subprocess.run(["dpkg-query", "-W", "vorna"], capture_output=True).returncode == 0:
                subprocess.run(APT + ["purge", "vorna"], capture_output=True,
                               env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    check(installed_version() is None, "vorna is still installed after the purge")
    after = snapshot()
    added = sorted(set(after) - set(before))
    removed = sorted(set(before) - set(after))
    changed = sorted(p for p in set(before) & set(after) if before[p] != after[p])
    check(not (added or removed or changed),
          "the system trees differ after the purge:\n"
          + "".join(f"  added {p}\n" for p in added[:40])
          + "".join(f"  removed {p}\n" for p in removed[:40])
          + "".join(f"  changed {p}: {before[p]} -> {after[p]}\n" for p in changed[:40]))


def run_installed_program(close_helper, output_dir, root):
    with XSession(1920, 1080) as x:
        env = x.env(fresh_home(os.path.join(root, "user")))
        env["PATH"] = "/usr/local/bin:/usr/bin:/bin"
        config = os.path.join(env["XDG_CONFIG_HOME"], APP_ID)
        os.makedirs(config)
        own_file = os.path.join(config, "notes-of-the-user.txt")
        with open(own_file, "w") as f:
            f.write("mine\n")

        stderr_path = os.path.join(output_dir, "installed-program.stderr.txt")
        with open(stderr_path, "w") as stderr:
            program = subprocess.Popen(offline_command(["vorna"]), env=env, cwd=root,
                                       stdout=subprocess.DEVNULL, stderr=stderr)
        try:
            wait_for('a window titled "VORNA"',
                     lambda: x.windows_named("^VORNA$") or program.poll() is not None, 90)
            check(program.poll() is None,
                  f"the program ended early with status {program.returncode}: "
                  + open(stderr_path).read())
            window = x.windows_named("^VORNA$")[0]
            classes = window_class(x, window)
            check(classes == ["vorna", APP_ID],
                  f"WM_CLASS is {classes}, expected the instance \"vorna\" and the class "
                  f"\"{APP_ID}\" that the desktop entry names")

            left, top, width, height = x.geometry(window)
            shot = os.path.join(output_dir, "installed-program.png")
            wait_for("the offline page", lambda: x.screenshot(shot).find(
                BUTTON_CYAN, left, top, left + width, top + height, step=2), 60, interval=0.5)

            # Removed while it runs: the running copy is not disturbed and ends normally.
            run(APT + ["purge", "vorna"])
            check(not listed("/usr/bin/vorna"), "/usr/bin/vorna is still there after the purge")
            check(program.poll() is None, "the program ended when its package was purged")
            closed = subprocess.run([close_helper, str(window)], env=env, capture_output=True,
                                    text=True)
            check(closed.returncode == 0, f"close request failed: {closed.stderr}")
            try:
                status = program.wait(30)
            except subprocess.TimeoutExpired:
                raise Fail("the program did not end within 30 s of the close request")
            check(status == 0, f"the program ended with {status}: " + open(stderr_path).read())
        finally:
            stop(program)

        # The user's own files are the user's: the package never touches them.
        with open(own_file) as f:
            check(f.read() == "mine\n", "the user's own file changed")
        check(os.path.isfile(os.path.join(config, ".window-state.json")),
              "the window state was not written at exit")
        check(os.path.isdir(os.path.join(env["XDG_DATA_HOME"], APP_ID)),
              "the web data folder is gone")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    deb, close_helper, output_dir = argv[1], argv[2], argv[3]
    if os.geteuid() != 0:
        print("SKIP package-install: installing a package needs root")
        return SKIPPED
    if installed_version() is not None:
        print("FAIL package-install: a vorna package is installed already; remove it first",
              file=sys.stderr)
        return 1
    os.makedirs(output_dir, exist_ok=True)
    try:
        install_run_purge(deb, close_helper, output_dir)
    except Fail as failure:
        print(f"FAIL package-install: {failure}", file=sys.stderr)
        return 1
    print("PASS package-install")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
