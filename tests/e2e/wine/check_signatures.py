#!/usr/bin/env python3
"""The Windows build's Authenticode signatures, checked with osslsigncode against a throw-away
test CA (tests/e2e/wine/make_test_signing_key.sh): the signed program and installer verify and
carry the chain; a byte changed inside signed data breaks the signature; Microsoft's loader still
carries Microsoft's signature; the signing settings (key, password file, time-stamp servers,
cache before environment, a required signature) and a time stamp from a loopback RFC 3161 server.

Usage: check_signatures.py BUILD_DIR KEY_DIR
"""
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SOURCE_ROOT = Path(__file__).resolve().parents[3]


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, held, what):
        print(f"{'ok  ' if held else 'FAIL'} {what}", flush=True)
        if held:
            self.passed += 1
        else:
            self.failed += 1
        return held


def verify(path, ca=None, tsa_ca=None):
    """osslsigncode verify: (status, output)."""
    command = ["osslsigncode", "verify"]
    if ca is not None:
        command += ["-CAfile", str(ca)]
    if tsa_ca is not None:
        command += ["-TSA-CAfile", str(tsa_ca)]
    result = subprocess.run(command + ["-in", str(path)], capture_output=True, text=True,
                            errors="replace", timeout=120)
    return result.returncode, result.stdout + result.stderr


def digests(output):
    """The digest stored in the signature and the one computed from the file."""
    stored = re.search(r"Current message digest\s*:\s*([0-9A-F]+)", output)
    computed = re.search(r"Calculated message digest\s*:\s*([0-9A-F]+)", output)
    return (stored.group(1) if stored else None), (computed.group(1) if computed else None)


def verified_with_chain(output):
    """Verified, SHA-256, and the chain up to the test root came from the signature itself (the
    verifier was given the root only)."""
    stored, computed = digests(output)
    return ("Signature verification: ok" in output and stored is not None and stored == computed and
            "Message digest algorithm  : SHA256" in output and
            "CN=VORNA test code-signing CA" in output and "CN=VORNA test root CA" in output)


def section_offset(data, name):
    """File offset of the raw data of the PE section `name`."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    sections = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    for i in range(sections):
        entry = table + 40 * i
        if data[entry:entry + 8].rstrip(b"\0") == name:
            return struct.unpack_from("<I", data, entry + 20)[0]
    raise ValueError(f"no section {name!r}")


def certificate_table_offset(data):
    """File offset of the Authenticode certificate table (data directory 4, PE32+)."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 24 + 112 + 4 * 8)[0]


def check_artifacts(checks, build, keys):
    ca = keys / "root.pem"
    program = build / "vorna.exe"
    installer = build / "vorna-0.1.0-setup.exe"
    for what, path in (("vorna.exe", program), ("the installer", installer)):
        status, output = verify(path, ca)
        checks.check(status == 0 and verified_with_chain(output),
                     f"{what} verifies against the test root: SHA-256, the chain carried, "
                     f"digests equal ({status})")

    work = Path(tempfile.mkdtemp(prefix="vorna-signatures-"))
    try:
        # One changed byte inside what the signature covers: the program's code, and the
        # installer's packed data after its PE image (covered up to the certificate table).
        program_data = program.read_bytes()
        installer_data = installer.read_bytes()
        cases = [("a byte of vorna.exe's .text", program_data, section_offset(program_data, b".text") + 0x200),
                 ("a byte of the installer's packed data", installer_data,
                  certificate_table_offset(installer_data) - 0x200)]
        for what, data, offset in cases:
            changed = bytearray(data)
            changed[offset] ^= 0x01
            copy = work / "changed.exe"
            copy.write_bytes(bytes(changed))
            status, output = verify(copy, ca)
            stored, computed = digests(output)
            checks.check(status != 0 and stored is not None and computed is not None and stored != computed,
                         f"{what} changed: verification fails, the digests differ ({status})")
    finally:
        shutil.rmtree(work, ignore_errors=True)

    loader = build / "WebView2Loader.dll"
    status, output = verify(loader)
    stored, computed = digests(output)
    checks.check(stored is not None and stored == computed and "Message digest algorithm  : SHA256" in output,
                 f"WebView2Loader.dll carries its signature, stored digest equal to the computed one "
                 f"({stored})")
    checks.check("Subject: /C=US/ST=Washington/L=Redmond/O=Microsoft Corporation/CN=Microsoft Corporation"
                 in output and "VORNA test" not in output,
                 "the loader's signer is Microsoft, not this build's key")


CONFIG_PROJECT = """cmake_minimum_required(VERSION 3.25)
project(signing_settings NONE)
include({source}/cmake/signing.cmake)
message(STATUS "result: signing=${{VORNA_SIGNING}} script=${{VORNA_SIGN_SCRIPT}}")
"""


def configure(work, name, defines, env):
    source = work / name
    source.mkdir()
    (source / "CMakeLists.txt").write_text(CONFIG_PROJECT.format(source=SOURCE_ROOT))
    environment = {k: v for k, v in os.environ.items() if not k.startswith("VORNA_SIGN_")}
    environment.update(env)
    result = subprocess.run(["cmake", "-S", str(source), "-B", str(source / "build"),
                             *[f"-D{k}={v}" for k, v in defines.items()]],
                            capture_output=True, text=True, env=environment, timeout=120)
    return result.returncode, result.stdout + result.stderr, source / "build"


def check_settings(checks, keys, work):
    p12 = str(keys / "signer.p12")
    password = str(keys / "password")
    other = work / "other.p12"
    shutil.copy(keys / "signer.p12", other)
    cases = [
        # name, cache, environment, expected status, text the output must hold
        ("no key", {}, {}, 0, "Windows build UNSIGNED"),
        ("required, no key", {"VORNA_REQUIRE_SIGNATURE": "ON"}, {}, 1,
         "no signing key is given (VORNA_SIGN_PKCS12"),
        ("required, key without time-stamp server",
         {"VORNA_REQUIRE_SIGNATURE": "ON", "VORNA_SIGN_PKCS12": p12}, {}, 1,
         "no time-stamp server is given (VORNA_SIGN_TIMESTAMP_URL"),
        ("key from the environment", {}, {"VORNA_SIGN_PKCS12": p12}, 0, f"signed with {p12}"),
        ("cache before environment", {"VORNA_SIGN_PKCS12": str(other)}, {"VORNA_SIGN_PKCS12": p12}, 0,
         f"signed with {other}"),
        ("a key that does not exist", {"VORNA_SIGN_PKCS12": str(work / "absent.p12")}, {}, 1,
         "does not exist"),
        ("a password file that does not exist",
         {"VORNA_SIGN_PKCS12": p12, "VORNA_SIGN_PASSWORD_FILE": str(work / "absent")}, {}, 1,
         "does not exist"),
    ]
    for index, (name, cache, env, expected, text) in enumerate(cases):
        status, output, _ = configure(work, f"settings-{index}", cache, env)
        # CMake wraps its error messages.
        held = (status == 0) == (expected == 0) and text in " ".join(output.split())
        if name == "no key":
            said = [line for line in output.splitlines() if "UNSIGNED" in line or "unsigned" in line]
            held = held and len(said) == 1 and "signing=FALSE" in output
        checks.check(held, f"signing settings, {name}: "
                           f"{'configures' if expected == 0 else 'stops'} and says so"
                     + ("" if held else f" ({status}): {output.strip()[-400:]}"))


TSA_CONFIG = """[tsa]
default_tsa = loopback
[loopback]
dir = {dir}
serial = {dir}/serial
crypto_device = builtin
signer_cert = {dir}/tsa.pem
signer_key = {dir}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.55555.1
digests = sha256
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
[tsa_cert]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[tsa_root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
"""


def start_time_stamp_server(folder):
    """An RFC 3161 time-stamp server on loopback answering with `openssl ts -reply`."""
    folder.mkdir()
    config = folder / "tsa.cnf"
    config.write_text(TSA_CONFIG.format(dir=folder))
    (folder / "serial").write_text("01\n")

    def run(*args):
        subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder, timeout=60)

    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "root.key", "-subj",
        "/CN=VORNA test time-stamp root", "-days", "30", "-config", str(config), "-extensions",
        "tsa_root", "-out", "root.pem")
    run("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "tsa.key", "-subj",
        "/CN=VORNA test time-stamp server", "-config", str(config), "-out", "tsa.csr")
    run("x509", "-req", "-in", "tsa.csr", "-CA", "root.pem", "-CAkey", "root.key", "-set_serial", "7",
        "-days", "30", "-extfile", str(config), "-extensions", "tsa_cert", "-out", "tsa.pem")
    answered = []

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = folder / "query.tsq"
            query.write_bytes(self.rfile.read(int(self.headers.get("Content-Length", "0"))))
            reply = folder / "reply.tsr"
            made = subprocess.run(["openssl", "ts", "-reply", "-config", str(config), "-queryfile",
                                   str(query), "-out", str(reply)], capture_output=True, timeout=60)
            body = reply.read_bytes() if made.returncode == 0 else b""
            self.send_response(200 if body else 500)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            answered.append(self.headers.get("Content-Type"))

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, folder / "root.pem", answered


def check_time_stamp(checks, build, keys, work):
    """A required, time-stamped signature made by the build's own signing script."""
    server, tsa_root, answered = start_time_stamp_server(work / "tsa")
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/"
        status, output, configured = configure(
            work, "stamped", {"VORNA_REQUIRE_SIGNATURE": "ON", "VORNA_SIGN_TIMESTAMP_URL": url},
            {"VORNA_SIGN_PKCS12": str(keys / "signer.p12"),
             "VORNA_SIGN_PASSWORD_FILE": str(keys / "password")})
        checks.check(status == 0 and f"time-stamped by {url}" in output,
                     f"a required signature with key and time-stamp server configures ({status})")
        program = work / "stamped.exe"
        # The unsigned program: the build's vorna.exe with its signature taken off.
        subprocess.run(["osslsigncode", "remove-signature", "-in", str(build / "vorna.exe"), "-out",
                        str(program)], check=True, capture_output=True, timeout=60)
        signed = subprocess.run(["cmake", f"-DFILE={program}", "-P",
                                 str(configured / "signing" / "sign_file.cmake")],
                                capture_output=True, text=True, timeout=120)
        status, output = verify(program, keys / "root.pem", tsa_root)
        checks.check(signed.returncode == 0 and answered == ["application/timestamp-query"] and
                     status == 0 and verified_with_chain(output) and
                     "Timestamp Server Signature verification: ok" in output and
                     "CN=VORNA test time-stamp" in output,
                     f"the signing script asks the time-stamp server once and the stamped signature "
                     f"verifies, the time stamp too ({signed.returncode}, {answered}, {status})"
                     + ("" if signed.returncode == 0 else ": " + signed.stderr.strip()[-300:]))
        leftovers = [p.name for p in work.iterdir() if p.name.endswith(".signing")]
        checks.check(leftovers == [], f"no temporary is left beside the signed file ({leftovers})")

        server.shutdown()
        server.server_close()  # connections to that address are refused now
        subprocess.run(["osslsigncode", "remove-signature", "-in", str(build / "vorna.exe"), "-out",
                        str(work / "bare.exe")], check=True, capture_output=True, timeout=60)
        failed = subprocess.run(["cmake", f"-DFILE={work / 'bare.exe'}", "-P",
                                 str(configured / "signing" / "sign_file.cmake")],
                                capture_output=True, text=True, timeout=120)
        checks.check(failed.returncode != 0 and "RFC 3161 timestamping failed" in failed.stderr and
                     not (work / "bare.exe").exists() and
                     not (work / "bare.exe.signing").exists(),
                     f"a time-stamp server that does not answer fails the signing and leaves no "
                     f"unsigned file behind ({failed.returncode})")
    finally:
        server.server_close()


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    build, keys = Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve()
    checks = Checks()
    started = time.monotonic()
    work = Path(tempfile.mkdtemp(prefix="vorna-signing-"))
    try:
        check_artifacts(checks, build, keys)
        check_settings(checks, keys, work)
        check_time_stamp(checks, build, keys, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"# signature checks took {time.monotonic() - started:.1f} s")
    print(f"{checks.passed} passed, {checks.failed} failed")
    sys.exit(0 if checks.failed == 0 else 1)


if __name__ == "__main__":
    main()
