"""A private world for one end-to-end run of the real program against the loopback service.

The run lives in network and mount namespaces of its own: its loopback, its /etc/hosts that
names the test service host and two subdomains, and a CA bundle that adds the test CA to the
system's (bind-mounted over the system file inside the namespace only). Nothing outside the
namespace changes, so the release and the sanitizer runs can go in parallel.

The desktop's default handlers are a recording script (a .desktop file in XDG_DATA_HOME made
the default by mimeapps.list in XDG_CONFIG_HOME) that appends its arguments to a file.
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from xsession import (await_end, check, Fail, fresh_home, stop, wait_for,  # noqa: E402
                      without_engine_notes)

SERVICE_HOST = "vorna-test.internal"
SUBDOMAINS = ("sub." + SERVICE_HOST, "deep.sub." + SERVICE_HOST)
SKIP = 77
NAMESPACE_MARK = "VORNA_E2E_WEB_NAMESPACE"
SYSTEM_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"
HANDLED_TYPES = ("x-scheme-handler/http", "x-scheme-handler/https", "x-scheme-handler/mailto",
                 "x-scheme-handler/tel", "x-scheme-handler/whatsapp", "x-scheme-handler/tg")


def enter_private_namespaces():
    """Re-runs this script in new network and mount namespaces (needs root), or skips."""
    if os.environ.get(NAMESPACE_MARK) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # GLib resolves with AI_ADDRCONFIG, which finds no IPv4 name at all while the only
        # address is 127.0.0.1; a second loopback-local address counts as configured.
        subprocess.run(["ip", "addr", "add", "10.231.0.1/32", "dev", "lo"], check=True)
        return
    unshare = shutil.which("unshare")
    usable = (os.geteuid() == 0 and unshare and shutil.which("ip") and subprocess.run(
        [unshare, "-n", "-m", "true"], capture_output=True).returncode == 0)
    if not usable:
        print("SKIP: needs root, unshare and ip for private network and mount namespaces")
        sys.exit(SKIP)
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    argv = [unshare, "-n", "-m", "--propagation", "private", "--", sys.executable] + sys.argv
    os.execvpe(unshare, argv, env)


def openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, capture_output=True)


def make_certificates(folder):
    """A throw-away CA and a server certificate for the service host and its subdomains."""
    os.makedirs(folder, exist_ok=True)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out",
            "ca.crt", "-days", "2", "-subj", "/CN=VORNA end-to-end test CA", "-addext",
            "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign",
            cwd=folder)
    names = ",".join(f"DNS:{name}" for name in (SERVICE_HOST, "*." + SERVICE_HOST) + SUBDOMAINS)
    with open(os.path.join(folder, "server.ext"), "w") as ext:
        ext.write(f"subjectAltName={names}\nextendedKeyUsage=serverAuth\n"
                  "basicConstraints=CA:FALSE\n")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out",
            "server.csr", "-subj", f"/CN={SERVICE_HOST}", cwd=folder)
    openssl("x509", "-req", "-in", "server.csr", "-CA", "ca.crt", "-CAkey", "ca.key",
            "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "server.ext",
            cwd=folder)
    return os.path.join(folder, "server.crt"), os.path.join(folder, "server.key")


def bind_over(source, target):
    subprocess.run(["mount", "--bind", source, target], check=True)


def trust_test_service(folder):
    """Inside the namespace: the service names resolve to loopback and the test CA is trusted."""
    hosts = os.path.join(folder, "hosts")
    with open(hosts, "w") as out:
        out.write("127.0.0.1 localhost\n")
        for name in (SERVICE_HOST,) + SUBDOMAINS:
            out.write(f"127.0.0.1 {name}\n")
    bind_over(hosts, "/etc/hosts")
    bundle = os.path.join(folder, "ca-certificates.crt")
    with open(bundle, "w") as out:
        with open(SYSTEM_BUNDLE) as system:
            out.write(system.read())
        with open(os.path.join(folder, "ca.crt")) as ca:
            out.write("\n" + ca.read())
    bind_over(bundle, SYSTEM_BUNDLE)


def install_recording_handler(env, root, types=HANDLED_TYPES):
    """Makes a recording script the desktop's default handler for `types`; returns its log."""
    log = os.path.join(root, "handler.log")
    script = os.path.join(root, "handler.sh")
    with open(script, "w") as out:
        out.write(f"#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '{log}'; done\n")
    os.chmod(script, 0o755)
    applications = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(applications, "vorna-e2e-handler.desktop"), "w") as out:
        out.write("[Desktop Entry]\nType=Application\nName=Recording handler\n"
                  f"Exec={script} %u\nMimeType={';'.join(types)};\nNoDisplay=true\n")
    with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as out:
        out.write("[Default Applications]\n")
        for kind in types:
            out.write(f"{kind}=vorna-e2e-handler.desktop\n")
    return log


def handled(log):
    try:
        with open(log) as lines:
            return [line.rstrip("\n") for line in lines]
    except FileNotFoundError:
        return []


def program_env(x, root):
    env = x.env(fresh_home(root))
    # No session bus: GIO must not try to start one.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(root, "no-bus")
    return env


class Program:
    """One run of the real program, its standard error kept in a file."""

    def __init__(self, x, vorna, env, root, name):
        self.x = x
        self.env = env
        self.stderr_path = os.path.join(root, f"{name}.stderr.txt")
        with open(self.stderr_path, "w") as stderr:
            self.process = subprocess.Popen([vorna], env=env, cwd=root,
                                            stdout=subprocess.DEVNULL, stderr=stderr)
        found = wait_for('a window titled "VORNA"', lambda: x.windows_named("^VORNA$") or
                         self.process.poll() is not None, 90)
        check(self.process.poll() is None,
              f"the program ended early with status {self.process.returncode}: {self.stderr()}")
        self.window = found[0]

    def stderr(self):
        with open(self.stderr_path, errors="replace") as text:
            return without_engine_notes(text.read())

    def title(self):
        return self.x.run(["xdotool", "getwindowname", str(self.window)]).stdout.strip()

    def rss_kib(self):
        with open(f"/proc/{self.process.pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise Fail("no VmRSS for the program")

    def close(self, close_helper):
        result = subprocess.run([close_helper, str(self.window)], env=self.env,
                                capture_output=True, text=True)
        check(result.returncode == 0, f"close request failed: {result.stderr}")
        status = await_end(self.process, 60, "closed window", log_path=self.stderr_path)
        check(status == 0, f"exit status {status} after closing, stderr: {self.stderr()}")

    def stop(self):
        stop(self.process)


class Page:
    """The page now shown in the window, driven through the test service."""

    def __init__(self, service, hello):
        self.service = service
        self.id = hello["page"]
        self.url = hello["url"]
        self.hello = hello

    def eval(self, js, timeout=30):
        return self.service.eval(self.id, js, timeout)

    def alive(self):
        """The same document still answers, at the same address."""
        # Generous: a busy engine (a flood of windows just closed) may poll late.
        return self.eval("return location.href;", timeout=90) == self.url
