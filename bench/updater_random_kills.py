#!/usr/bin/env python3
"""Random SIGKILLs of the real updater (not a test; it counts what it finds and prints it).

Each run makes a program folder of its own (a copy of build/bin/zebprinter as the old program,
the same bytes with a line appended as ZEBPrinter_1.exe, a config.ini whose servers answer on
nothing) and a runtime folder of its own, starts the agent, then the updater as the agent starts
it (with the verified SHA-256 of the new program handed over) and kills it with SIGKILL after a
random time within one whole update's length (every other run: within the part after the
staging, which is otherwise short beside the copy), at any point of its work. Then it starts the
agent once and the updater once more, and looks:

  - after the agent's start: an agent runs from the program file, which is the old or the new
    program; when the new one was confirmed before the kill (a backup gone and the new
    program running), it is still the program
  - after the updater's second run: an agent runs, the program is the new one, and neither
    zebprinter.new nor zebprinter.old is left; no process runs from the folder but that agent

usage: updater_random_kills.py [--runs N] [--bin DIR] [--seed S]
(N kills: runs whose updater ended before its kill come on top)
Exit status 0 when every run met every condition, 1 otherwise.
"""

import argparse
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

LOCK = "TORVEK_Net_Print.lock"


def wait_until(done, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if done():
            return True
        time.sleep(0.02)
    return done()


def exe_of(pid):
    try:
        return os.readlink("/proc/%d/exe" % pid)
    except OSError:
        return ""


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def holder(runtime):
    try:
        with open(os.path.join(runtime, LOCK)) as f:
            text = f.read(32).strip()
        return int(text) if text else None
    except (OSError, ValueError):
        return None


def agent_runs(program, runtime):
    pid = holder(runtime)
    return pid is not None and alive(pid) and exe_of(pid) == os.path.realpath(program)


def running_from(folder):
    prefix = os.path.realpath(folder) + "/"
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and exe_of(int(entry)).startswith(prefix) and alive(int(entry)):
            found.append(int(entry))
    return found


def kill_all_from(folder):
    for _ in range(100):
        pids = running_from(folder)
        if not pids:
            return
        for pid in pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        time.sleep(0.05)


class Run:
    def __init__(self, binaries, index):
        self.root = tempfile.mkdtemp(prefix="zeb-kills-")
        self.folder = os.path.join(self.root, "program")
        self.runtime = os.path.join(self.root, "runtime")
        os.mkdir(self.folder)
        os.mkdir(self.runtime, 0o700)
        self.program = os.path.join(self.folder, "zebprinter")
        self.updater = os.path.join(binaries, "zeb-updater")
        with open(os.path.join(binaries, "zebprinter"), "rb") as f:
            self.old = f.read()
        self.new = self.old + b"\nnew build %d\n" % index
        self.write(self.program, self.old, 0o755)
        self.write(os.path.join(self.folder, "ZEBPrinter_1.exe"), self.new, 0o755)
        self.write(os.path.join(self.folder, "config.ini"),
                   b"PrinterID=KILL01\r\nPrinterInfoURL=http://127.0.0.1:1\r\n"
                   b"UpdateURL=http://127.0.0.1:1\r\n", 0o644)
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=self.runtime,
                        HOME=self.runtime,
                        ZEB_UPDATE_SHA256=hashlib.sha256(self.new).hexdigest())

    @staticmethod
    def write(path, data, mode):
        with open(path, "wb") as f:
            f.write(data)
        os.chmod(path, mode)

    def start_agent(self):
        return subprocess.Popen([self.program], cwd=self.runtime, env=self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def start_updater(self):
        return subprocess.Popen([self.updater, "ZEBPrinter.exe", "ZEBPrinter_1.exe"],
                                cwd=self.folder, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def content(self):
        try:
            with open(self.program, "rb") as f:
                data = f.read()
        except OSError:
            return "missing"
        return "old" if data == self.old else "new" if data == self.new else "other"

    def leftovers(self):
        return [n for n in ("zebprinter.new", "zebprinter.old")
                if os.path.lexists(os.path.join(self.folder, n))]

    def last_step(self):
        try:
            with open(os.path.join(self.folder, "zeb-updater.log"), encoding="utf-8") as f:
                lines = [line.split(" ", 1)[1].strip() for line in f if " " in line]
        except OSError:
            return "(no log: killed before its first line)"
        return lines[-1] if lines else "(no line yet: killed while staging)"

    def staged(self):
        try:
            with open(os.path.join(self.folder, "zeb-updater.log"), encoding="utf-8") as f:
                return any(line.rstrip().endswith(": staged") for line in f)
        except OSError:
            return False

    def close(self):
        kill_all_from(self.folder)
        shutil.rmtree(self.root, ignore_errors=True)


def step_name(line, folder):
    line = line.replace(folder + "/", "")
    for key in ("staged", "closing the agent", "runs, process", "no agent runs",
                "updated from", "removed, left by", "back in place"):
        if key in line:
            return key
    return line[:50]


def one_run(binaries, index, kill_after, after_staging, problems):
    run = Run(binaries, index)
    try:
        agent = run.start_agent()
        if not wait_until(lambda: agent_runs(run.program, run.runtime), 30):
            problems.append("run %d: the first agent did not start" % index)
            return None
        updater = run.start_updater()
        if after_staging:  # the random moment counts from the end of the staging
            wait_until(lambda: run.staged() or updater.poll() is not None, 60)
        time.sleep(kill_after)  # the random moment of the kill
        killed = updater.poll() is None
        if killed:
            updater.send_signal(signal.SIGKILL)
        updater.wait()
        step = step_name(run.last_step(), run.folder) if killed else "ended before the kill"
        # In this order: once the backup is gone nothing can put the old program back, so a
        # new program seen after that is the confirmed one (a restore would show the old).
        confirmed = (not os.path.lexists(run.program + ".old") and run.content() == "new"
                     and agent_runs(run.program, run.runtime))

        # It ends at once when an agent runs, or is the agent once past its start-up.
        second_agent = run.start_agent()
        wait_until(lambda: second_agent.poll() is not None
                   or holder(run.runtime) == second_agent.pid, 30)
        if not wait_until(lambda: agent_runs(run.program, run.runtime), 30):
            problems.append("run %d (%s): no agent runs after the agent's start" % (index, step))
        after_agent = run.content()
        if after_agent not in ("old", "new"):
            problems.append("run %d (%s): the program is %s" % (index, step, after_agent))
        if confirmed and after_agent != "new":
            problems.append("run %d (%s): the confirmed new program was rolled back" % (index, step))

        second = run.start_updater()
        second.wait(timeout=120)
        if not wait_until(lambda: agent_runs(run.program, run.runtime), 30):
            problems.append("run %d (%s): no agent runs after the updater's run" % (index, step))
        if run.content() != "new":
            problems.append("run %d (%s): the updater's run left the %s program"
                            % (index, step, run.content()))
        if run.leftovers():
            problems.append("run %d (%s): leftovers %s" % (index, step, run.leftovers()))
        pid = holder(run.runtime)
        strays = [p for p in running_from(run.folder) if p != pid]
        if strays:
            problems.append("run %d (%s): other processes run from the folder: %s"
                            % (index, step, strays))
        return step, after_agent, second.returncode
    finally:
        run.close()


def update_seconds(binaries):
    """The seconds of one whole update, and of the part after its staging."""
    run = Run(binaries, 0)
    try:
        run.start_agent()
        wait_until(lambda: agent_runs(run.program, run.runtime), 30)
        start = time.monotonic()
        updater = run.start_updater()
        wait_until(lambda: run.staged() or updater.poll() is not None, 60)
        staged = time.monotonic()
        updater.wait(timeout=120)
        end = time.monotonic()
        return end - start, end - staged
    finally:
        run.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=100)
    parser.add_argument("--bin", default=os.path.join(os.path.dirname(__file__), "..", "build",
                                                      "bin"))
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    binaries = os.path.realpath(args.bin)
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    length, rest = update_seconds(binaries)
    print("seed %d; one whole update takes %.2f s, %.2f s of it after the staging; odd runs are "
          "killed in [0, %.2f] s, even runs in [0, %.2f] s after the staging"
          % (seed, length, rest, length * 1.1, rest * 1.1))
    problems = []
    steps = {}
    outcomes = {"old": 0, "new": 0}
    kills = 0
    index = 0
    # Runs whose updater ended before its kill do not count: it goes on to --runs kills.
    while kills < args.runs and index < 2 * args.runs:
        index += 1
        after_staging = index % 2 == 0
        span = rest if after_staging else length
        result = one_run(binaries, index, rng.uniform(0, span * 1.1), after_staging, problems)
        if result:
            step, after_agent, _ = result
            kills += step != "ended before the kill"
            steps[step] = steps.get(step, 0) + 1
            outcomes[after_agent] = outcomes.get(after_agent, 0) + 1
    print("runs: %d, updater killed in %d of them" % (index, kills))
    print("last line of the killed updater's log:")
    for step, count in sorted(steps.items(), key=lambda item: -item[1]):
        print("  %4d  %s" % (count, step))
    print("program after the agent's start: %s" % ", ".join(
        "%s %d" % item for item in sorted(outcomes.items())))
    print("problems: %d" % len(problems))
    for problem in problems:
        print("  " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
