"""The package's AppArmor decision: its postinst (at configure and when its file trigger fires)
and postrm, run as they ship, in a private mount namespace where the kernel's AppArmor files
(securityfs and the user-namespace sysctl) and the parser are stand-ins, and /etc, /usr/share
and /var/cache are overlays whose writes vanish with the namespace.

Usage: apparmor_decision_test.py PACKAGING_DIR
Needs root (mounts); without it exits with 77 (skipped).

What it shows: a parser that compiles the profile gets it installed into /etc/apparmor.d and
loaded, whatever the sysctl says; a parser that refuses it, or none, leaves it in
/usr/share/vorna/apparmor only (and takes away a copy installed before); the trigger runs the
same decision; removal unloads and removes it; the triggers name the parser's paths; and
Debian 12's real parser refuses the profile and is seen to.
"""

import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
PROFILE = "/etc/apparmor.d/vorna"
SHIPPED = "/usr/share/vorna/apparmor/vorna"
SYSCTL = "/proc/sys/kernel/apparmor_restrict_unprivileged_userns"
SECURITYFS = "/sys/kernel/security"
REAL_PARSER = "/usr/sbin/apparmor_parser"
BASE_PATH = "/usr/bin:/bin"

FAKE_PARSER = """#!/bin/sh
# Records each call; the dry run answers as the file `answer` says.
printf '%s\\n' "$*" >> {log}
case " $* " in
  *" --skip-kernel-load "*) [ "$(cat {answer})" = compiles ] ;;
  *) exit 0 ;;
esac
"""


class Fail(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Fail(message)


def mount(*argv):
    subprocess.run(["mount", *argv], check=True)


def private_system(scratch, packaging):
    """Overlays and stand-ins; called inside the private mount namespace."""
    subprocess.run(["mount", "--make-rprivate", "/"], check=True)
    for tree in ("/etc", "/usr/share", "/var/cache"):
        name = tree.strip("/").replace("/", "-")
        upper, work = os.path.join(scratch, name, "upper"), os.path.join(scratch, name, "work")
        os.makedirs(upper)
        os.makedirs(work)
        mount("-t", "overlay", "overlay", "-o",
              f"lowerdir={tree},upperdir={upper},workdir={work}", tree)
    os.makedirs(os.path.dirname(SHIPPED), exist_ok=True)
    shutil.copy(os.path.join(packaging, "apparmor-profile"), SHIPPED)
    os.makedirs("/etc/apparmor.d", exist_ok=True)
    mount("-t", "tmpfs", "tmpfs", "/proc/sys/kernel")
    mount("-t", "tmpfs", "tmpfs", SECURITYFS)


def set_kernel(apparmor, restricted):
    """The kernel as AppArmor's files show it: securityfs with its features, and the sysctl."""
    features = os.path.join(SECURITYFS, "apparmor", "features")
    if apparmor:
        os.makedirs(os.path.join(features, "namespaces"), exist_ok=True)
        with open(os.path.join(features, "namespaces", "userns_create"), "w") as out:
            out.write("pciu&\n")
    else:
        shutil.rmtree(os.path.join(SECURITYFS, "apparmor"), ignore_errors=True)
    if restricted is None:
        if os.path.exists(SYSCTL):
            os.remove(SYSCTL)
    else:
        with open(SYSCTL, "w") as out:
            out.write(f"{restricted}\n")


class FakeParser:
    def __init__(self, scratch):
        self.bin = os.path.join(scratch, "bin")
        os.makedirs(self.bin)
        self.log = os.path.join(scratch, "parser.log")
        self.answer = os.path.join(scratch, "answer")
        path = os.path.join(self.bin, "apparmor_parser")
        with open(path, "w") as out:
            out.write(FAKE_PARSER.format(log=self.log, answer=self.answer))
        os.chmod(path, 0o755)

    def answers(self, answer):
        with open(self.answer, "w") as out:
            out.write(answer)
        open(self.log, "w").close()

    def calls(self):
        with open(self.log) as log:
            return log.read().splitlines()


def run_script(packaging, script, path, *args):
    result = subprocess.run(["sh", os.path.join(packaging, "maintainer-scripts", script), *args],
                            env={"PATH": path}, capture_output=True, text=True)
    check(result.returncode == 0,
          f"{script} {' '.join(args)} failed ({result.returncode}): {result.stderr}")
    return result.stderr


def installed():
    return os.path.exists(PROFILE)


DRY_RUN = f"--skip-kernel-load --skip-cache {SHIPPED}"
LOAD = f"--replace --write-cache {PROFILE}"
UNLOAD = f"--remove {PROFILE}"


def decisions(packaging, scratch):
    parser = FakeParser(scratch)
    with_fake = f"{parser.bin}:{BASE_PATH}"

    # Rows: what the parser answers, the kernel (AppArmor on, sysctl), how postinst is called,
    # whether a profile was in place before; then whether it is in place after and the calls.
    cases = [
        ("compiles", (True, 0), ("configure", "0.0.1"), False, True, [DRY_RUN, LOAD]),
        ("compiles", (True, 1), ("configure", ""), False, True, [DRY_RUN, LOAD]),
        ("compiles", (True, None), ("triggered", REAL_PARSER), False, True, [DRY_RUN, LOAD]),
        # No AppArmor in the running kernel (a chroot, an image): in place for the next boot.
        ("compiles", (False, None), ("configure", ""), False, True, [DRY_RUN]),
        ("refuses", (True, 1), ("configure", ""), False, False, [DRY_RUN]),
        ("refuses", (True, 1), ("triggered", REAL_PARSER), True, False, [DRY_RUN, UNLOAD]),
        # Neither an abort nor an upgrade's old scripts decide anything.
        ("compiles", (True, 1), ("abort-upgrade", "1.0"), False, False, []),
    ]
    for answer, (apparmor, restricted), args, before, after, calls in cases:
        what = f"parser {answer}, AppArmor {apparmor}, sysctl {restricted}, postinst {args}"
        set_kernel(apparmor, restricted)
        if before:
            shutil.copy(SHIPPED, PROFILE)
        elif installed():
            os.remove(PROFILE)
        parser.answers(answer)
        run_script(packaging, "postinst", with_fake, *args)
        check(installed() == after, f"{what}: the profile is in place: {installed()}")
        if after:
            with open(PROFILE) as got, open(SHIPPED) as shipped:
                check(got.read() == shipped.read(), f"{what}: the profile installed differs")
        check(os.path.exists(SHIPPED), f"{what}: the shipped profile is gone")
        check(parser.calls() == calls, f"{what}: the parser was called {parser.calls()}")
        print(f"ok: {what} -> {'installed' if after else 'left in /usr/share'}")

    # No parser at all (AppArmor not installed): nothing to load it with.
    set_kernel(True, 1)
    os.remove(PROFILE) if installed() else None
    run_script(packaging, "postinst", BASE_PATH, "configure", "")
    check(not installed(), "without a parser the profile was installed")
    print("ok: no parser -> left in /usr/share")

    # A cache entry that loading wrote, then the removal: unloaded, gone with its cache.
    parser.answers("compiles")
    run_script(packaging, "postinst", with_fake, "configure", "")
    cache = "/var/cache/apparmor/0123abcd.0"
    os.makedirs(cache, exist_ok=True)
    open(os.path.join(cache, "vorna"), "w").close()
    parser.answers("compiles")
    run_script(packaging, "postrm", with_fake, "remove")
    check(not installed(), "the removal left the profile")
    check(not os.path.exists(os.path.join(cache, "vorna")), "the removal left the cached profile")
    check(parser.calls() == [UNLOAD], f"the removal called the parser {parser.calls()}")
    print("ok: removal unloads and removes")


def real_parser(packaging):
    """Debian 12's parser cannot read the profile's abi or its userns rule: postinst sees it."""
    check(os.path.exists(REAL_PARSER),
          f"no {REAL_PARSER}: install the apparmor package (scripts/setup-deps)")
    set_kernel(True, 1)
    if installed():
        os.remove(PROFILE)
    refused = subprocess.run([REAL_PARSER, "--skip-kernel-load", "--skip-cache", SHIPPED],
                             capture_output=True, text=True)
    check(refused.returncode != 0, "this machine's parser compiled the profile")
    run_script(packaging, "postinst", f"/usr/sbin:{BASE_PATH}", "configure", "")
    check(not installed(), "the profile was installed although the parser refuses it")
    print("ok: the real parser refuses the profile ("
          + refused.stderr.strip().splitlines()[-1] + ") -> left in /usr/share")


def triggers(packaging):
    with open(os.path.join(packaging, "triggers")) as listed:
        names = {line.split()[1] for line in listed if line.startswith("interest-noawait ")}
    for path in ("/sbin/apparmor_parser", REAL_PARSER):
        check(path in names, f"the triggers do not name {path}: {names}")
    print("ok: the file trigger names the parser")


def inside(packaging):
    scratch = tempfile.mkdtemp(prefix="vorna-apparmor-")
    try:
        private_system(scratch, packaging)
        decisions(packaging, scratch)
        real_parser(packaging)
        triggers(packaging)
    except Fail as failure:
        print(f"FAIL apparmor-decision: {failure}", file=sys.stderr)
        return 1
    finally:
        subprocess.run(["umount", "-R", "/etc", "/usr/share", "/var/cache"], capture_output=True)
        shutil.rmtree(scratch, ignore_errors=True)
    print("PASS apparmor-decision")
    return 0


def main(argv):
    if len(argv) == 3 and argv[1] == "--inside":
        return inside(argv[2])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if os.geteuid() != 0:
        print("SKIP apparmor-decision: the stand-ins need root")
        return SKIPPED
    return subprocess.run(["unshare", "--mount", sys.executable, os.path.abspath(__file__),
                           "--inside", os.path.abspath(argv[1])]).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv))
