#!/usr/bin/env python3
"""A measured run of the real agent's IM link (not a test; nothing asserts).

Starts zeb-sandbox (the IM server), a parameter service and the agent from a copy in a
temporary folder (offscreen, its own HOME and XDG_RUNTIME_DIR), all on 127.0.0.1, and prints
what was measured:

  outage SECONDS   the IM server is stopped once the agent has logged in, and started again on
                   the same port SECONDS later: seconds from its return to the agent's login
  relay SECONDS    the agent reaches the IM server through a relay that cuts a connection idle
                   for --idle seconds (60, as nginx's proxy_read_timeout and HAProxy's timeout
                   tunnel by default): cuts and logins in SECONDS
  proxy SECONDS    as relay, through a proxy of your own on 127.0.0.1:--proxy-port that forwards
                   to the IM port given by --im-port (nginx with proxy_read_timeout 60s, say)

Then the agent is closed (SIGTERM) and the IM lines of its log are printed. The intervals are
the agent's own unless ZEB_TEST_* switches in the environment scale them.

usage: im_link_run.py MODE SECONDS [--bin DIR] [--idle S] [--im-port P] [--proxy-port P]
"""

import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from billing_hostile_run import Parameters, Sandbox, free_port, now, say, serve

IM_LINES = ("IM", "掉线", "出现事件", "出现错误", "发送登陆请求")


class IdleCuttingRelay:
    """Forwards 127.0.0.1:port to the IM port; cuts a connection idle for `idle` seconds."""

    def __init__(self, target_port, idle):
        self.target_port, self.idle = target_port, idle
        self.cuts = self.connections = 0
        self.server = socket.create_server(("127.0.0.1", 0))
        self.port = self.server.getsockname()[1]
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            down, _ = self.server.accept()
            self.connections += 1
            up = socket.create_connection(("127.0.0.1", self.target_port))
            state = {"last": time.monotonic(), "open": True}
            for a, b in ((down, up), (up, down)):
                threading.Thread(target=self.pump, args=(a, b, state), daemon=True).start()
            threading.Thread(target=self.watch, args=(down, up, state), daemon=True).start()

    def pump(self, src, dst, state):
        try:
            while data := src.recv(65536):
                state["last"] = time.monotonic()
                dst.sendall(data)
        except OSError:
            pass
        self.close(src, dst, state)

    def watch(self, down, up, state):
        while state["open"]:
            if time.monotonic() - state["last"] >= self.idle:
                self.cuts += 1
                say(f"relay: cut a connection idle for {self.idle} s")
                self.close(down, up, state)
            time.sleep(0.1)

    @staticmethod
    def close(a, b, state):
        state["open"] = False
        for s in (a, b):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass


def start_agent(binary, work, im_port, param_port):
    agent = os.path.join(work, "zebprinter")
    shutil.copy(binary, agent)
    reply = "<p>".join(["ok", "P1", "127.0.0.1", str(im_port)] + [""] * 11)
    serve(Parameters(param_port, reply))
    with open(os.path.join(work, "config.ini"), "w") as f:
        f.write(f"PrinterID=P1\r\nPrinterInfoURL=http://127.0.0.1:{param_port}\r\n"
                f"UpdateURL=http://127.0.0.1:{param_port}\r\n")
    env = dict(os.environ, HOME=work, TMPDIR=work, XDG_RUNTIME_DIR=work)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    proc = subprocess.Popen([agent], cwd=work, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    say(f"agent {proc.pid} in {work}")
    return proc


def stop_agent(proc, work):
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    for root, _, files in os.walk(work):
        if "runtimeinfo" not in root:
            continue
        for name in sorted(files):
            text = open(os.path.join(root, name), "rb").read().decode("gbk", "replace")
            for line in text.splitlines():
                if any(mark in line for mark in IM_LINES):
                    print(f"  log: {line}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["outage", "relay", "proxy"])
    parser.add_argument("seconds", type=float)
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "../build/bin"))
    parser.add_argument("--idle", type=float, default=60)
    parser.add_argument("--im-port", type=int, default=0)
    parser.add_argument("--proxy-port", type=int, default=0)
    args = parser.parse_args()

    sandbox_bin = os.path.join(args.bin, "zeb-sandbox")
    im_port = args.im_port or free_port()
    sandbox = Sandbox(sandbox_bin, im_port)
    agent_port = im_port
    relay = None
    if args.mode == "relay":
        relay = IdleCuttingRelay(im_port, args.idle)
        agent_port = relay.port
    elif args.mode == "proxy":
        agent_port = args.proxy_port
    work = tempfile.mkdtemp(prefix="im-link-run-")
    time.sleep(0.5)
    agent = start_agent(os.path.join(args.bin, "zebprinter"), work, agent_port, free_port())
    if sandbox.wait_for("im: login P1", 0, 60) is None:
        say("no login within 60 s")
        return 1
    say("logged in")

    if args.mode == "outage":
        sandbox.proc.terminate()
        sandbox.proc.wait()
        say(f"IM server stopped for {args.seconds:g} s")
        time.sleep(args.seconds)
        sandbox = Sandbox(sandbox_bin, im_port)
        back = now()
        say("IM server back")
        login = sandbox.wait_for("im: login P1", back, 900)
        if login is None:
            say("no login within 900 s of the return")
        else:
            say(f"logged in {login - back:.1f} s after the return")
    else:
        time.sleep(args.seconds)
        logins = sum(1 for _, line in sandbox.lines if "im: login P1" in line)
        cuts = relay.cuts if relay else "(see the proxy's log)"
        say(f"after {args.seconds:g} s: {logins} login(s), relay cuts: {cuts}")

    stop_agent(agent, work)
    sandbox.proc.terminate()
    sandbox.proc.wait()
    return 0


if __name__ == "__main__":
    sys.exit(main())
