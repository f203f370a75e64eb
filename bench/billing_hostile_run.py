#!/usr/bin/env python3
"""A measured run of the real agent against hostile billing peers (not a test; nothing asserts).

Starts zeb-sandbox (IM server only), a parameter service, a billing server that misbehaves in
one of four ways and a GIS service, all on 127.0.0.1 and ephemeral ports, then the agent from a
copy in a temporary folder (offscreen, its own HOME and XDG_RUNTIME_DIR), and prints what was
measured:

  trickle   the server announces 200,000 payload bytes and sends one every 40 ms; then command
            13 and the version query (14/0): seconds until the reply
  hangup    the server takes the login, sends half a frame and hangs up: connections in 15 s,
            bytes of runtime log written
  slowgis   the GIS service answers after 20 s; 40 forwarded events: the version query's reply
            time, the order in which the GIS requests arrive
  bigslowgis  200 events of 500,000 characters against that GIS service: peak RSS
  heartbeat the time from the login confirmation to the first heartbeat frame

usage: billing_hostile_run.py MODE [--bin DIR] [--seconds N]
Needs python3-cryptography (for the frames' DES-CBC); --bin names another build's bin/ folder
to measure it the same way.
"""

import argparse
import base64
import http.server
import os
import shutil
import signal
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time
import warnings

warnings.filterwarnings("ignore")
from cryptography.hazmat.primitives import padding  # noqa: E402
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

MAGIC = 0xAB65AB65
PASSWORD = b"k3y!pass"
T0 = time.monotonic()


def now():
    return time.monotonic() - T0


def say(text):
    print(f"[{now():8.3f}] {text}", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def payload(text):
    """The text enciphered as the agent expects: DES-CBC, key and vector the password."""
    padder = padding.PKCS7(64).padder()
    data = padder.update(text.encode()) + padder.finalize()
    enc = Cipher(algorithms.TripleDES(PASSWORD * 3), modes.CBC(PASSWORD)).encryptor()
    return base64.b64encode(enc.update(data) + enc.finalize())


def frame(kind, body=b"", length=None):
    return struct.pack("<5I", MAGIC, len(body) if length is None else length, 0, kind, 1) + body


class Billing(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, mode, port):
        super().__init__(("127.0.0.1", port), BillingHandler)
        self.mode = mode
        self.connections = []  # monotonic times of each accept
        self.lock = threading.Lock()


class BillingHandler(socketserver.BaseRequestHandler):
    def read_frame(self):
        head = b""
        while len(head) < 20:
            chunk = self.request.recv(20 - len(head))
            if not chunk:
                return None
            head += chunk
        length = struct.unpack("<5I", head)[1]
        body = b""
        while len(body) < length:
            chunk = self.request.recv(length - len(body))
            if not chunk:
                return None
            body += chunk
        return head

    def handle(self):
        server = self.server
        with server.lock:
            server.connections.append(now())
            first = len(server.connections) == 1
        if self.read_frame() is None:
            return
        if server.mode == "hangup":
            self.request.sendall(frame(0x8081, payload("half"))[:30])
            return
        self.request.sendall(frame(0x80008001, payload("ok")))
        confirmed = now()
        if server.mode == "heartbeat":
            while True:
                head = self.read_frame()
                if head is None:
                    return
                if struct.unpack("<5I", head)[3] == 0x8002:
                    say(f"billing: first heartbeat {now() - confirmed:.3f} s after the confirmation")
                    server.heartbeat = now() - confirmed
        if first and server.mode == "trickle":
            time.sleep(1)
            say("billing: announcing 200000 bytes, one every 40 ms")
            self.request.sendall(frame(0x8081, length=200000))
            try:
                while True:
                    self.request.sendall(b"A")
                    time.sleep(0.04)
            except OSError:
                say("billing: trickle connection ended")
                return
        if first and server.mode in ("slowgis", "bigslowgis"):
            time.sleep(1)
            count, size = (40, 0) if server.mode == "slowgis" else (200, 500000)
            say(f"billing: sending {count} events")
            for i in range(count):
                text = f"ev-{i:03d}" + ("x" * (size - 6) if size else "")
                self.request.sendall(frame(0x8081, payload(text)))
            say("billing: events sent")
        # Stay, and answer nothing more, until the agent goes.
        try:
            while self.request.recv(65536):
                pass
        except OSError:
            pass


class Gis(socketserver.ThreadingTCPServer):
    """Answers each GET after `delay` seconds, whatever the length of its URL."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, delay):
        super().__init__(("127.0.0.1", port), GisHandler)
        self.delay = delay
        self.arrivals = []


class GisHandler(socketserver.BaseRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.request.recv(1 << 20)
            if not chunk:
                return
            head += chunk
        target = head.split(b" ", 2)[1].decode("latin-1")
        info = target.split("&Info=")[-1][:6]
        self.server.arrivals.append((now(), info))
        say(f"gis: request {len(self.server.arrivals)} Info={info}... ({len(target)} bytes)")
        time.sleep(self.server.delay)
        self.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")


class Parameters(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, port, reply):
        super().__init__(("127.0.0.1", port), ParametersHandler)
        self.reply = reply


class ParametersHandler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        if "ZEBPrinterInfo" in self.path:
            body, status = self.server.reply.encode(), 200
        else:
            body, status = b"not found", 404
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def serve(server):
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Sandbox:
    def __init__(self, binary, im_port):
        self.lines = []
        self.proc = subprocess.Popen(
            [binary, "--http-port", "0", "--im-port", str(im_port), "--printer-port",
             str(free_port()), "--no-demo", "--printed", tempfile.mkdtemp()],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            self.lines.append((now(), line.rstrip("\n")))

    def send(self, line):
        say(f"im: sending {line}")
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def wait_for(self, text, after, timeout):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            for t, line in list(self.lines):
                if t >= after and text in line:
                    return t
            time.sleep(0.01)
        return None


def rss(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key):
                return int(line.split()[1])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["trickle", "hangup", "slowgis", "bigslowgis",
                                         "heartbeat"])
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "../build/bin"))
    parser.add_argument("--seconds", type=float, default=None)
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="billing-run-")
    agent = os.path.join(work, "zebprinter")
    shutil.copy(os.path.join(args.bin, "zebprinter"), agent)
    im_port, wx_port, gis_port, param_port = (free_port() for _ in range(4))
    billing = serve(Billing(args.mode, wx_port))
    gis = serve(Gis(gis_port, 20))
    reply = "<p>".join(["ok", "P1", "127.0.0.1", str(im_port), "WX1", "127.0.0.1", str(wx_port),
                        "7", "tok", PASSWORD.decode(), "APP1", "", "gispw", "127.0.0.1",
                        str(gis_port)])
    serve(Parameters(param_port, reply))
    sandbox = Sandbox(os.path.join(args.bin, "zeb-sandbox"), im_port)
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write(f"PrinterID=P1\r\nPrinterInfoURL=http://127.0.0.1:{param_port}\r\n"
                f"UpdateURL=http://127.0.0.1:{param_port}\r\n")
    env = dict(os.environ, HOME=work, TMPDIR=work, XDG_RUNTIME_DIR=work)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    time.sleep(0.5)
    proc = subprocess.Popen([agent], cwd=work, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    say(f"agent {proc.pid} in {work}")
    peak = [0]

    def sample():
        while proc.poll() is None:
            try:
                peak[0] = max(peak[0], rss(proc.pid, "VmRSS"))
            except OSError:
                return
            time.sleep(0.2)

    threading.Thread(target=sample, daemon=True).start()
    logged_in = sandbox.wait_for("im: login P1", 0, 20)
    say(f"im login at {logged_in}")

    def version_query(label):
        sent = now()
        sandbox.send("<c>14<c>0")
        got = sandbox.wait_for("NoButtonInfo<c>4.15", sent, 120)
        say(f"{label}: version reply after " +
            (f"{got - sent:.3f} s" if got is not None else "more than 120 s (none)"))

    if args.mode == "trickle":
        time.sleep(3)
        sent = now()
        sandbox.send("<c>13")
        # InitMyApp logs in to the IM server again; the query goes once that is done.
        again = sandbox.wait_for("im: login P1", sent, 120)
        say("command 13: IM login again after " +
            (f"{again - sent:.3f} s" if again is not None else "more than 120 s (none)"))
        version_query("trickle + command 13")
        time.sleep(args.seconds or 2)
    elif args.mode == "hangup":
        first = None
        while first is None:
            with billing.lock:
                first = billing.connections[0] if billing.connections else None
            time.sleep(0.01)
        time.sleep(max(0.0, first + 15 - now()))
        with billing.lock:
            count = sum(1 for t in billing.connections if t < first + 15)
        say(f"hangup: {count} connections in the 15 s after the first")
    elif args.mode == "heartbeat":
        while not hasattr(billing, "heartbeat") and now() < 60:
            time.sleep(0.1)
    elif args.mode in ("slowgis", "bigslowgis"):
        time.sleep(4)
        version_query(f"{args.mode}")
        time.sleep(args.seconds or 60)
        say("gis arrivals: " + " ".join(f"{info}@{t:.1f}" for t, info in gis.arrivals))
    say(f"peak RSS sampled {peak[0] / 1024:.1f} MiB, VmHWM {rss(proc.pid, 'VmHWM') / 1024:.1f} MiB")
    term = now()
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=30)
        say(f"SIGTERM: ended after {now() - term:.3f} s, exit {proc.returncode}")
    except subprocess.TimeoutExpired:
        say("SIGTERM: still running after 30 s; killed")
        proc.kill()
    sizes = 0
    for root, _, files in os.walk(work):
        if "runtimeinfo" in root:
            for name in files:
                sizes += os.path.getsize(os.path.join(root, name))
                last = open(os.path.join(root, name), "rb").read().decode("gbk", "replace")
    say(f"runtime log bytes written: {sizes}")
    if sizes:
        say("runtime log ends: " + " | ".join(last.splitlines()[-8:]))
    sandbox.proc.terminate()
    sandbox.proc.wait()
    if os.environ.get("SHOW_IM"):
        for t, line in sandbox.lines:
            print(f"  im [{t:8.3f}] {line[:160]}")


if __name__ == "__main__":
    sys.exit(main())
