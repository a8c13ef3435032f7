"""The real program in the real engine with web content in the engine's sandbox: where the web
process lives, the start-up check that refuses to run web content without it, and a file
picked through the system's file chooser reaching the page.

Usage: sandbox_e2e.py TOPIC VORNA_BINARY CLOSE_HELPER OUTPUT_DIR
  TOPIC: web-sandbox | sandbox-unavailable | file-chooser
Exit status 77 means skipped (no root or no namespaces on this machine).
"""

import os
import subprocess
import sys
import types

from web_e2e import Inspector, click_at, js, run_topic, web_processes
from web_session import SERVICE_HOST, Fail, bind_over, check, wait_for

SANDBOX_LAUNCHER = "/usr/bin/bwrap"  # WebKitGTK runs this file, never a PATH lookup
UNAVAILABLE = ("VORNA tidak dapat dimulai: lingkungan terisolasi untuk halaman web tidak "
               "tersedia di sistem ini.")
FATAL_STATUS = 101


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


# ---- where the web process runs --------------------------------------------------------------

def topic_web_sandbox(run):
    home = run.env["HOME"]
    secret = os.path.join(home, ".ssh", "id_ed25519")
    os.makedirs(os.path.dirname(secret), mode=0o700)
    with open(secret, "w") as key:
        key.write("-----BEGIN OPENSSH PRIVATE KEY-----\nnot a real key\n")
    # WebKit's own switch to run web content unsandboxed must not reach the program's users.
    run.env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    program, page = run.start()
    try:
        pids = web_processes(program)
        check(pids, "the program has no web process")
        host = program.process.pid
        # The same file is there for the program itself, so its absence below is the sandbox's.
        check(os.path.exists(f"/proc/{host}/root{secret}"), "the program cannot see ~/.ssh")
        for pid in pids:
            for kind in ("mnt", "pid", "net"):
                check(namespace(pid, kind) != namespace(host, kind),
                      f"web process {pid} shares the program's {kind} namespace")
            root = f"/proc/{pid}/root"
            check(os.path.isdir(root + "/usr/lib"), f"{root} is not the web process's own root")
            check(not os.path.exists(root + secret) and not os.path.exists(root + home + "/.ssh"),
                  f"web process {pid} sees the user's ~/.ssh")
        # The page in the sandboxed process is the service's page and can talk to it.
        check(page.eval("return document.location.host;") == SERVICE_HOST,
              "the hosted page does not answer from its web process")
        program.close(run.close_helper)
    finally:
        program.stop()


# ---- the start-up check ----------------------------------------------------------------------

NAMESPACE_REFUSED = "bwrap: Creating new namespace failed: Operation not permitted"
PROFILE_HINT = ("Jika sistem ini memakai AppArmor, muat profil VORNA dengan perintah "
                "sudo apparmor_parser -r /etc/apparmor.d/vorna atau pasang ulang paket vorna.")


def failing_launcher(root, said):
    """A launcher that fails saying `said`, as bwrap does, logging each call."""
    log = os.path.join(root, "launcher.log")
    fake = os.path.join(root, "bwrap")
    with open(fake, "w") as out:
        out.write("#!/bin/sh\n"
                  f"printf '%s\\n' \"$*\" >> '{log}'\n"
                  f"echo '{said}' >&2\n"
                  "exit 1\n")
    os.chmod(fake, 0o755)
    # Private to this run's mount namespace: the machine's own bwrap is untouched.
    bind_over(fake, SANDBOX_LAUNCHER)
    return log


def refused_start(run, inspector, said, report):
    """The program started with a launcher that fails saying `said`: `report` on standard
    error, the dialog saying it without the launcher's line, no web process, and status 101
    once the dialog is closed."""
    if os.path.exists(os.path.join(run.root, "launcher.log")):
        os.remove(os.path.join(run.root, "launcher.log"))
    log = failing_launcher(run.root, said)
    stderr_path = os.path.join(run.root, "unavailable.stderr.txt")
    with open(stderr_path, "w") as stderr:
        process = subprocess.Popen([run.vorna], env=run.env, cwd=run.root,
                                   stdout=subprocess.DEVNULL, stderr=stderr)
    try:
        dialogs = wait_for("the refusal dialog", lambda: run.x.windows_named("^VORNA$") or
                           process.poll() is not None, 60)
        check(process.poll() is None, f"the program ended with {process.returncode} without a "
              f"dialog: {open(stderr_path).read()}")
        dialog = dialogs[0]
        check("_NET_WM_WINDOW_TYPE_DIALOG" in run.x.property(dialog, "_NET_WM_WINDOW_TYPE"),
              "the window shown is not a dialog")
        # Reported before the dialog waits for the user.
        lines = open(stderr_path).read().splitlines()
        check(lines == report, f"standard error while the dialog is up: {lines}")
        shown = " ".join(line for line in report if not line.startswith("bwrap:"))
        inspector.wait_label("the dialog's text", lambda text: text == shown)
        check(not web_processes(types.SimpleNamespace(process=process)),
              "a web process was started")
        with open(log) as calls:
            called = calls.read().splitlines()
        check(len(called) == 1 and "--unshare-all" in called[0],
              f"the launcher was called as {called}")
        run.x.run(["xdotool", "windowactivate", "--sync", str(dialog), "key", "Return"])
        try:
            status = process.wait(30)
        except subprocess.TimeoutExpired:
            raise Fail("the program did not end when its dialog was closed")
        check(status == FATAL_STATUS, f"exit status {status}")
        check(open(stderr_path).read().splitlines() == lines, "standard error grew after the "
              f"dialog: {open(stderr_path).read()!r}")
        check(not run.service.requests, "the service was asked for a page")
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()


def topic_sandbox_unavailable(run):
    inspector = Inspector(run)
    # A refused user namespace, and this program under no AppArmor profile (this machine has
    # none): the report names the command that loads the profile.
    refused_start(run, inspector, NAMESPACE_REFUSED,
                  [UNAVAILABLE, NAMESPACE_REFUSED, PROFILE_HINT])
    # Another failure of the launcher: no profile would help, and none is named.
    filter_refused = "bwrap: prctl(PR_SET_SECCOMP): Invalid argument"
    refused_start(run, inspector, filter_refused, [UNAVAILABLE, filter_refused])


# ---- a file for the page through the system's file chooser -----------------------------------

PICKER = r"""
var input = document.createElement("input");
input.type = "file"; input.multiple = true; input.accept = ".csv,text/csv";
input.style.cssText = "position:fixed;left:40px;top:200px;width:300px;height:60px";
input.onchange = async function () {
  var picked = [];
  for (var i = 0; i < input.files.length; i++) {
    picked.push([input.files[i].name, await input.files[i].text()]);
  }
  window.__test.picked = picked;
};
document.body.appendChild(input);
var r = input.getBoundingClientRect();
return [r.left + 30, r.top + r.height / 2];
"""

PICKABLE = {"harga-a.csv": "kode,harga\nAAAA,1250\n", "harga-b.csv": "kode,harga\nBBBB,870\n",
            "catatan.txt": "not a csv\n"}


def topic_file_chooser(run):
    # The chooser opens in the program's working folder (a setting of the user's desktop),
    # which holds the files and the run's standard error, and no folder.
    settings = os.path.join(run.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
    os.makedirs(settings)
    with open(os.path.join(settings, "keyfile"), "w") as out:
        out.write("[org/gtk/settings/file-chooser]\nstartup-mode='cwd'\n")
    run.env["GSETTINGS_BACKEND"] = "keyfile"
    run.root = os.path.join(run.root, "pick")
    os.makedirs(run.root)
    for name, text in PICKABLE.items():
        with open(os.path.join(run.root, name), "w") as out:
            out.write(text)
    program, page = run.start()
    try:
        point = page.eval(js(PICKER))
        before = set(run.program_windows(program))
        click_at(run, program, point)
        chooser = wait_for("the file chooser", lambda: set(run.program_windows(program)) - before,
                           30)
        chooser = next(iter(chooser))

        def pick_everything_listed():
            # The chooser lists the folder once it has read it; until then there is nothing
            # to select and the keys change nothing. Its filter (from accept) lists the CSV
            # files only.
            run.x.run(["xdotool", "windowactivate", "--sync", str(chooser), "key", "ctrl+a",
                       "key", "Return"])
            return chooser not in run.program_windows(program)
        wait_for("the file chooser to take the files", pick_everything_listed, 30, interval=1)
        picked = page.eval(js("await until(function () { return window.__test.picked; });"
                              "return window.__test.picked || null;"))
        expected = [[name, text] for name, text in sorted(PICKABLE.items())
                    if name.endswith(".csv")]
        check(sorted(picked or []) == expected, f"the page got {picked}")
        program.close(run.close_helper)
    finally:
        program.stop()


TOPICS = {
    "web-sandbox": topic_web_sandbox,
    "sandbox-unavailable": topic_sandbox_unavailable,
    "file-chooser": topic_file_chooser,
}


def main():
    return run_topic(TOPICS, __doc__)


if __name__ == "__main__":
    sys.exit(main())
