"""Exec -> hosted page painted: VORNA beside WebKitGTK's MiniBrowser opening the same address,
with a service host whose name takes 400 ms to resolve.

Both run on the same private X display (Xvfb, no window manager) inside private network and
mount namespaces (needs root): the service host is named by a slow DNS stand-in on
127.0.0.1:53 (resolv.conf points there; /etc/hosts does not name the host), and the hosted
page comes over HTTPS from 127.0.0.1:443 with a throw-away CA trusted inside the namespaces
only. The page is one flat colour; "painted" is the first moment that colour is on the screen,
read from outside through the X server (vorna_startup_probe). Each run starts from a fresh
HOME, so neither program has a cache to lean on ("cold"). With --warm each measured start is
the second from its HOME: a first, unmeasured start leaves the profile, the engine's caches and
cookies and the saved window state behind, as on a user's machine from the second day on.
With --trace DIR, one start of each program runs under `perf trace` instead (its execs,
connections, name lookups and reads of sockets), the trace written to DIR/<name>.trace and the
paint time printed, for a timeline of one start.

--lookup-ms N sets the name lookup's delay (0: answered at once).

Usage: hosted_bench.py VORNA PROBE [RUNS] [--warm] [--lookup-ms N] [--trace DIR]
  VORNA: a build with -DVORNA_SERVICE_HOST=vorna-test.internal (the end-to-end test flavour,
  build/release-e2e-web/vorna); PROBE: build/release/bench/vorna_startup_probe.
"""

import http.server
import os
import shutil
import socket
import ssl
import statistics
import struct
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e", "web"))
from web_session import SERVICE_HOST, bind_over, make_certificates  # noqa: E402
from startup_bench import MINIBROWSER, start_xvfb  # noqa: E402

NAMESPACE_MARK = "VORNA_BENCH_NAMESPACE"
LOOKUP_DELAY_S = 0.4
PAGE_COLOUR = "2a9d5c"
PAGE = (b"<!doctype html><html><head><meta charset='utf-8'><title>bench</title></head>"
        b"<body style='margin:0;background:#" + PAGE_COLOUR.encode() + b";height:100vh'>"
        b"</body></html>")


def enter_namespaces():
    if os.environ.get(NAMESPACE_MARK) == "1":
        subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
        # GLib resolves with AI_ADDRCONFIG: a non-loopback address makes IPv4 names resolvable.
        subprocess.run(["ip", "addr", "add", "10.231.0.1/32", "dev", "lo"], check=True)
        return
    if os.geteuid() != 0:
        sys.exit("needs root for private network and mount namespaces")
    env = dict(os.environ, **{NAMESPACE_MARK: "1"})
    argv = ["unshare", "-n", "-m", "--propagation", "private", "--", sys.executable] + sys.argv
    os.execvpe("unshare", argv, env)


class SlowDns:
    """Answers A for the service host with 127.0.0.1, AAAA with nothing, anything else with
    NXDOMAIN, each after the delay. Counts the names asked for."""

    def __init__(self, delay_s):
        self.delay_s = delay_s
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 53))
        self.asked = {}
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                query, peer = self.socket.recvfrom(512)
            except OSError:
                return
            threading.Timer(self.delay_s, self.answer, (query, peer)).start()

    def answer(self, query, peer):
        if len(query) < 12:
            return
        labels, at = [], 12
        while at < len(query) and query[at] != 0:
            length = query[at]
            labels.append(query[at + 1:at + 1 + length].decode("ascii", "replace"))
            at += 1 + length
        question_end = at + 5
        if question_end > len(query):
            return
        name = ".".join(labels).lower()
        qtype = struct.unpack(">H", query[at + 1:at + 3])[0]
        self.asked[name] = self.asked.get(name, 0) + 1
        question = query[12:question_end]
        known = name == SERVICE_HOST
        records = b""
        count = 0
        if known and qtype == 1:
            records = struct.pack(">HHHIH", 0xC00C, 1, 1, 0, 4) + socket.inet_aton("127.0.0.1")
            count = 1
        flags = 0x8180 if known else 0x8183
        header = query[:2] + struct.pack(">HHHHH", flags, 1, count, 0, 0)
        try:
            self.socket.sendto(header + question + records, peer)
        except OSError:
            pass


class PageHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        body = PAGE if self.path.startswith("/select") else b""
        self.send_response(200 if body else 404)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve_page(certificate, key):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 443), PageHandler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def private_world(root):
    folder = os.path.join(root, "tls")
    certificate, key = make_certificates(folder)
    bundle = os.path.join(folder, "ca-certificates.crt")
    with open(bundle, "w") as out, open("/etc/ssl/certs/ca-certificates.crt") as system, \
            open(os.path.join(folder, "ca.crt")) as ca:
        out.write(system.read() + "\n" + ca.read())
    bind_over(bundle, "/etc/ssl/certs/ca-certificates.crt")
    hosts = os.path.join(root, "hosts")
    with open(hosts, "w") as out:
        out.write("127.0.0.1 localhost\n")
    bind_over(hosts, "/etc/hosts")
    resolv = os.path.join(root, "resolv.conf")
    with open(resolv, "w") as out:
        out.write("nameserver 127.0.0.1\noptions timeout:5 attempts:1\n")
    bind_over(resolv, "/etc/resolv.conf")
    return certificate, key


def start_once(probe, argv, display, root, extra_env=None, trace=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "DISPLAY": display,
           "HOME": root, "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1",
           "DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(root, "no-bus")}
    env.update(extra_env or {})
    for key in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        env[key] = os.path.join(root, key.lower())
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    if trace:
        # perf's tracepoints stop nothing: a strace of every thread would slow the start
        # several-fold and move its parts against each other.
        argv = ["perf", "trace", "-o", trace, "-e", os.environ.get("VORNA_BENCH_TRACE_CALLS", "execve,connect,sendto,sendmmsg,recvfrom"),
                "--"] + argv
    result = subprocess.run([probe, PAGE_COLOUR, "60", "1", "--"] + argv, env=env,
                            capture_output=True, text=True, cwd=root, timeout=120)
    values = dict(item.split("=") for item in result.stdout.split())
    if result.returncode != 0 or int(values.get("paint_ms", -1)) < 0:
        raise RuntimeError(f"{argv[0]} never showed the page: {result.stderr[-2000:]}")
    return int(values["paint_ms"])


def measure(probe, argv, display, extra_env=None, warm=False, trace=None):
    root = tempfile.mkdtemp(prefix="vorna-bench-")
    try:
        if warm:
            start_once(probe, argv, display, root, extra_env)
        return start_once(probe, argv, display, root, extra_env, trace)
    finally:
        shutil.rmtree(root, ignore_errors=True)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    enter_namespaces()
    arguments = sys.argv[1:]
    warm = "--warm" in arguments
    trace_dir = None
    if "--trace" in arguments:
        at = arguments.index("--trace")
        trace_dir = os.path.abspath(arguments[at + 1])
        del arguments[at:at + 2]
    lookup_s = LOOKUP_DELAY_S
    if "--lookup-ms" in arguments:
        at = arguments.index("--lookup-ms")
        lookup_s = int(arguments[at + 1]) / 1000
        del arguments[at:at + 2]
    arguments = [item for item in arguments if item != "--warm"]
    vorna, probe = (os.path.abspath(path) for path in arguments[0:2])
    runs = int(arguments[2]) if len(arguments) > 2 else 7
    root = tempfile.mkdtemp(prefix="vorna-bench-world-")
    xvfb = None
    try:
        certificate, key = private_world(root)
        dns = SlowDns(lookup_s)
        serve_page(certificate, key)
        xvfb, display = start_xvfb()
        url = f"https://{SERVICE_HOST}/select"
        # Both with web content in WebKit's sandbox, as VORNA always runs it.
        subjects = {"vorna": ([vorna], None),
                    "MiniBrowser": ([MINIBROWSER, url], {"WEBKIT_FORCE_SANDBOX": "1"})}
        samples = {name: [] for name in subjects}
        for argv, extra in subjects.values():  # one warm-up each: the file cache, not the program
            measure(probe, argv, display, extra)
        if trace_dir:
            os.makedirs(trace_dir, exist_ok=True)
            for name, (argv, extra) in subjects.items():
                trace = os.path.join(trace_dir, name + ".trace")
                print(f"{name}: paint_ms={measure(probe, argv, display, extra, warm, trace)}, "
                      f"trace in {trace}")
            return
        for _ in range(runs):  # interleaved, so drift on the machine hits both alike
            for name, (argv, extra) in subjects.items():
                samples[name].append(measure(probe, argv, display, extra, warm))
        print(f"Exec -> hosted page painted, name lookup {lookup_s * 1000:.0f} ms, "
              f"{'warm (second start from one HOME)' if warm else 'cold (fresh HOME)'}; "
              f"median of {runs} runs each")
        medians = {name: statistics.median(values) for name, values in samples.items()}
        for name, values in samples.items():
            print(f"{name:<12} {medians[name]:>6.0f} ms   runs: {' '.join(map(str, values))}")
        print(f"vorna / MiniBrowser: {medians['vorna'] / medians['MiniBrowser']:.2f}")
        print("names asked of the DNS stand-in:", dns.asked)
    finally:
        if xvfb is not None:
            xvfb.terminate()
            xvfb.wait()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
