#!/usr/bin/env python3
"""Starts the program again and again and ends it with SIGTERM at a random
moment: every process of the program (the shell, the panel it starts, their
web processes) must end within the deadline, the program's own with status
0, none by a signal, and no log may tell of a child that crashed.

Each round runs in a private home with its own runtime folder (as the
end-to-end checks do) on the current display; busy loops beside it load
the machine. This process is the child subreaper of the round, so the
processes that outlive their parent are reaped here and their status seen.

Usage: sigterm_loop.py PROGRAM [--rounds N] [--busy N] [--min S] [--max S]
       [--deadline S] [--seed N] [--keep DIR]
Exit status: 0 when every round held, 1 otherwise, 77 without a display.
"""
import argparse
import ctypes
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

PR_SET_CHILD_SUBREAPER = 36
# Log lines that tell of a child process of the program that crashed.
CRASH_MARKS = ("ended by signal", "core dumped")


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "prctl(PR_SET_CHILD_SUBREAPER)")


def round_env(home):
    env = dict(os.environ)
    run = os.path.join(home, "run")
    os.makedirs(run, mode=0o700)
    os.makedirs(os.path.join(home, "config", "Vellomar"))
    env.update({
        "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_CACHE_HOME": os.path.join(home, "cache"), "XDG_DATA_HOME": os.path.join(home, "data"),
        "XDG_RUNTIME_DIR": run, "VELLOMAR_DEBUG_LOG": "1", "VELLOMAR_KEEP_DESKTOP_ICONS": "1",
        "GSETTINGS_BACKEND": "memory",
        # The outside services are never reached: only the dead local proxy.
        "http_proxy": "http://127.0.0.1:9", "https_proxy": "http://127.0.0.1:9",
        "all_proxy": "http://127.0.0.1:9", "no_proxy": "127.0.0.1,localhost",
    })
    for name in ("GDK_SCALE", "GDK_DPI_SCALE"):
        env.pop(name, None)
    return env


def processes_of(run_dir):
    """The pids of the processes whose environment names this runtime folder."""
    mark = ("XDG_RUNTIME_DIR=" + run_dir).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/environ", "rb") as f:
                if mark in f.read().split(b"\0"):
                    found.append(int(name))
        except OSError:
            pass
    return found


# The signals that mean a crash (WebKit's helper processes end by SIGTERM or
# SIGKILL with their parent, by design).
CRASH_SIGNALS = {signal.SIGSEGV, signal.SIGABRT, signal.SIGBUS, signal.SIGILL, signal.SIGFPE}


def exes_of(pids, known):
    for p in pids:
        if p not in known:
            try:
                known[p] = os.readlink(f"/proc/{p}/exe")
            except OSError:
                pass


def describe(status):
    if os.WIFSIGNALED(status):
        core = " (core dumped)" if os.WCOREDUMP(status) else ""
        return f"signal {os.WTERMSIG(status)}{core}"
    return f"status {os.WEXITSTATUS(status)}"


def reap(statuses):
    """Reaps every child that has ended (ours and the orphans we adopted)."""
    while True:
        try:
            pid, status = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return
        statuses[pid] = status


def one_round(program, delay, deadline, keep):
    home = tempfile.mkdtemp(prefix="vellomar-sigterm-")
    env = round_env(home)
    run_dir = env["XDG_RUNTIME_DIR"]
    log_path = os.path.join(home, "vellomar.log")
    statuses = {}
    problems = []
    with open(log_path, "wb") as log:
        shell = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, cwd=home)
    time.sleep(delay)
    exes = {shell.pid: program}
    started = processes_of(run_dir)
    exes_of(started, exes)
    sent = time.monotonic()
    shell.send_signal(signal.SIGTERM)
    gone_at = None
    while time.monotonic() - sent < deadline:
        running = processes_of(run_dir)
        exes_of(running, exes)
        reap(statuses)
        if not running and shell.pid in statuses:
            gone_at = time.monotonic()
            break
        time.sleep(0.02)
    reap(statuses)
    left = processes_of(run_dir)
    if gone_at is None:
        names = []
        for p in left:
            try:
                with open(f"/proc/{p}/cmdline", "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode(errors="replace").strip()
                names.append(f"{p} {command}")
            except OSError:
                names.append(str(p))
        problems.append(f"still running {deadline:.1f} s after SIGTERM: " + "; ".join(names))
        if keep and shutil.which("gdb"):
            # Where the program's own processes hang, for the kept log.
            with open(log_path, "ab") as log:
                for p in left:
                    if exes.get(p) != program:
                        continue
                    log.write(f"\n==== threads of {p}\n".encode())
                    log.flush()
                    subprocess.run(["gdb", "-p", str(p), "-batch", "-ex", "thread apply all bt 15"],
                                   stdout=log, stderr=subprocess.DEVNULL, timeout=60)
        for p in left:
            try:
                os.kill(p, signal.SIGKILL)
            except OSError:
                pass
        end = time.monotonic() + 5
        while processes_of(run_dir) and time.monotonic() < end:
            reap(statuses)
            time.sleep(0.05)
        reap(statuses)
    shell_status = statuses.get(shell.pid)
    if shell_status is None:
        problems.append("the shell was never reaped")
    elif shell_status != 0:
        problems.append(f"the shell ended with {describe(shell_status)}")
    for pid, status in statuses.items():
        if pid == shell.pid or gone_at is None:
            continue
        own = exes.get(pid) == program
        crashed = os.WIFSIGNALED(status) and (os.WTERMSIG(status) in CRASH_SIGNALS or os.WCOREDUMP(status))
        if crashed or (own and status != 0):
            problems.append(f"process {pid} ({exes.get(pid, '?')}) ended with {describe(status)}")
    with open(log_path, "rb") as f:
        text = f.read().decode(errors="replace")
    for line in text.splitlines():
        if any(mark in line for mark in CRASH_MARKS):
            problems.append("log: " + line.strip())
    took = (gone_at - sent) if gone_at is not None else None
    if problems and keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(log_path, os.path.join(keep, f"round-{int(time.time() * 1000)}-{delay:.2f}s.log"))
    shutil.rmtree(home, ignore_errors=True)
    return {"delay": delay, "took": took, "processes": len(started), "status": shell_status, "problems": problems}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--busy", type=int, default=0, help="busy loops beside the rounds")
    parser.add_argument("--min", type=float, default=0.2)
    parser.add_argument("--max", type=float, default=5.0)
    parser.add_argument("--deadline", type=float, default=2.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", default="", help="folder for the logs of failed rounds")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: skipped")
        return 77
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    become_subreaper()
    busy = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    results = []
    try:
        for i in range(args.rounds):
            r = one_round(os.path.abspath(args.program), rng.uniform(args.min, args.max), args.deadline, args.keep)
            results.append(r)
            mark = "ok" if not r["problems"] else "FAIL"
            took = f"{r['took']:.2f} s" if r["took"] is not None else "-"
            print(f"round {i + 1}: SIGTERM at {r['delay']:.2f} s ({r['processes']} processes), "
                  f"all gone after {took}: {mark}", flush=True)
            for p in r["problems"]:
                print("  " + p, flush=True)
    finally:
        for b in busy:
            b.kill()
        for b in busy:
            b.wait()
    times = [r["took"] for r in results if r["took"] is not None]
    failed = sum(1 for r in results if r["problems"])
    zero = sum(1 for r in results if r["status"] == 0)
    print(f"seed {seed}; {len(results)} rounds, {args.busy} busy loops, SIGTERM {args.min}-{args.max} s; "
          f"shell status 0 in {zero}; every process gone within {args.deadline} s in {len(times)}")
    if times:
        times.sort()
        p95 = times[min(len(times) - 1, int(0.95 * len(times)))]
        print(f"time from SIGTERM to the last process gone: median {statistics.median(times):.2f} s, "
              f"95th percentile {p95:.2f} s, longest {times[-1]:.2f} s")
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
