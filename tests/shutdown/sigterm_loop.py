#!/usr/bin/env python3
"""Starts the program again and again and ends it with SIGTERM at a random
moment: every process of the program (the shell, the panel it starts, their
web processes) must end within the deadline, the program's own with status
0 (a panel that the shell ends while it is still being loaded may end by
the SIGTERM itself), none by a crash signal, and no log may tell of a
child that crashed.

Each round runs in a private home with its own runtime folder (as the
end-to-end checks do) on the current display; busy loops beside it load
the machine. This process is the child subreaper of the round, so the
processes that outlive their parent are reaped here and their status seen.
A signal due while the program is still being loaded (before any of its
code runs, so before it can catch the signal) is held until its handler is
in place; the summary counts such rounds. A round that misses the deadline
is watched for --grace seconds more, so its real time is known; what still
runs then is killed (with the threads of the program's own processes
saved beside the kept log).

Usage: sigterm_loop.py PROGRAM [--rounds N] [--busy N] [--min S] [--max S]
       [--deadline S] [--grace S] [--seed N] [--keep DIR]
Exit status: 0 when every round held, 1 otherwise, 77 without a display.
"""
import argparse
import collections
import ctypes
import os
import random
import resource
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


def handler_ready(pid):
    """True once the process catches SIGTERM (its own code has started)."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) & (1 << (signal.SIGTERM - 1)))
    except OSError:
        pass
    return False


def wait_for_handler(pid, limit):
    """Waits until the process catches SIGTERM; the seconds it took."""
    began = time.monotonic()
    while not handler_ready(pid) and time.monotonic() - began < limit:
        time.sleep(0.005)
    return time.monotonic() - began


def alive(pid, statuses):
    """The process has not ended (a zombie has ended; its parent reaps it)."""
    if pid in statuses:
        return False
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def command_of(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return f.read().replace(b"\0", b" ").decode(errors="replace").strip() or str(pid)
    except OSError:
        return str(pid)


def kind_of(command):
    """A short name for a process of the round: its program and first argument
    (the program's own processes are the shell, the panel and the settings),
    or WebKit's helper."""
    words = command.split(" ")
    base = os.path.basename(words[0])
    if base.startswith("WebKit") or len(words) == 1:
        return base
    return f"{base} {words[1]}"


def dump_threads(pids, exes, program, keep, label):
    """Where the program's own processes are, one file per process."""
    if not keep or not shutil.which("gdb"):
        return
    os.makedirs(keep, exist_ok=True)
    for p in pids:
        if exes.get(p) != program:
            continue
        with open(os.path.join(keep, f"{label}-threads-{p}.txt"), "wb") as out:
            try:
                subprocess.run(["gdb", "-p", str(p), "-batch", "-ex", "thread apply all bt 15"],
                               stdout=out, stderr=subprocess.DEVNULL, timeout=60)
            except subprocess.TimeoutExpired:
                out.write(b"gdb gave no answer within 60 s\n")


def watch_until_gone(watched, run_dir, statuses, exes, sent, limit):
    """Polls until every watched process (and any new one of the round) has
    ended, or the limit passes; the seconds after SIGTERM each one ended."""
    ended = {}
    commands = {}
    while True:
        now = time.monotonic() - sent
        for p in processes_of(run_dir):
            watched.add(p)
        exes_of(watched, exes)
        for p in watched:
            if p not in commands:
                commands[p] = command_of(p)
        reap(statuses)
        for p in watched:
            if p not in ended and not alive(p, statuses):
                ended[p] = now
        if len(ended) == len(watched) or now >= limit:
            return ended, commands
        time.sleep(0.02)


def end_leftovers(pids, run_dir, statuses):
    for p in pids:
        try:
            os.kill(p, signal.SIGKILL)
        except OSError:
            pass
    end = time.monotonic() + 5
    while any(alive(p, statuses) for p in pids) or processes_of(run_dir):
        if time.monotonic() > end:
            break
        reap(statuses)
        time.sleep(0.05)
    reap(statuses)


def core_files(home):
    found = []
    for folder, _, files in os.walk(home):
        found += [os.path.join(folder, f) for f in files if f == "core" or f.startswith("core.")]
    return found


def one_round(program, delay, deadline, grace, keep):
    home = tempfile.mkdtemp(prefix="vellomar-sigterm-")
    env = round_env(home)
    run_dir = env["XDG_RUNTIME_DIR"]
    log_path = os.path.join(home, "vellomar.log")
    label = f"round-{int(time.time() * 1000)}-{delay:.2f}s"
    statuses = {}
    problems = []
    with open(log_path, "ab") as log:
        shell = subprocess.Popen([program], env=env, stdout=log, stderr=subprocess.STDOUT,
                                 stdin=subprocess.DEVNULL, cwd=home)
    time.sleep(delay)
    # A signal that comes while the loader is still at work ends the process
    # before any of its code runs: the signal waits for the program's handler.
    deferred = wait_for_handler(shell.pid, 30) if not handler_ready(shell.pid) else 0.0
    exes = {shell.pid: program}
    started = processes_of(run_dir)
    exes_of(started, exes)
    sent = time.monotonic()
    os.kill(shell.pid, signal.SIGTERM)  # not Popen's, which may reap the shell itself
    watched = set(started) | {shell.pid}
    ended, commands = watch_until_gone(watched, run_dir, statuses, exes, sent, deadline + grace)
    left = [p for p in watched if p not in ended]
    took = max(ended.values()) if not left else None
    last = max(ended, key=ended.get) if ended else None
    if left:
        names = "; ".join(f"{p} {commands.get(p, p)}" for p in left)
        problems.append(f"still running {deadline + grace:.1f} s after SIGTERM: {names}")
        dump_threads(left, exes, program, keep, label)
        end_leftovers(left, run_dir, statuses)
    elif took > deadline:
        late = ", ".join(f"{kind_of(commands.get(p, ''))} {t:.2f} s" for p, t in sorted(ended.items(), key=lambda e: e[1])
                         if t > deadline)
        problems.append(f"all gone only {took:.2f} s after SIGTERM (deadline {deadline:.1f} s): {late}")
    if shell.pid not in statuses and not alive(shell.pid, statuses):
        statuses[shell.pid] = os.waitpid(shell.pid, 0)[1]  # ended, not yet reaped
    shell.returncode = statuses.get(shell.pid)  # so Popen never waits for it again
    shell_status = statuses.get(shell.pid)
    if shell_status is None:
        problems.append("the shell was never reaped")
    elif shell_status != 0:
        problems.append(f"the shell ended with {describe(shell_status)}")
    for pid, status in statuses.items():
        if pid == shell.pid:
            continue
        own = exes.get(pid) == program
        crashed = os.WIFSIGNALED(status) and (os.WTERMSIG(status) in CRASH_SIGNALS or os.WCOREDUMP(status))
        # The shell ends the panel with SIGTERM: one still being loaded (its
        # code not yet running) ends by the signal itself.
        ended_early = os.WIFSIGNALED(status) and os.WTERMSIG(status) == signal.SIGTERM
        if crashed or (own and status != 0 and not ended_early and not left):
            problems.append(f"process {pid} ({exes.get(pid, '?')}) ended with {describe(status)}")
    with open(log_path, "rb") as f:
        text = f.read().decode(errors="replace")
    for line in text.splitlines():
        if any(mark in line for mark in CRASH_MARKS):
            problems.append("log: " + line.strip())
    cores = core_files(home)
    problems += [f"core file {c}" for c in cores]
    if problems and keep:
        os.makedirs(keep, exist_ok=True)
        shutil.copy(log_path, os.path.join(keep, label + ".log"))
    shutil.rmtree(home, ignore_errors=True)
    return {"delay": delay, "deferred": deferred, "took": took, "processes": len(started), "status": shell_status,
            "last": kind_of(commands.get(last, "")) if last else "-", "cores": len(cores), "problems": problems}


def allow_cores():
    """Lets a crashing process of a round leave a core file (found in its home)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_CORE)
    if soft != hard:
        resource.setrlimit(resource.RLIMIT_CORE, (hard, hard))


def print_round(i, r):
    mark = "ok" if not r["problems"] else "FAIL"
    took = f"{r['took']:.2f} s (last: {r['last']})" if r["took"] is not None else "-"
    waited = f", {r['deferred']:.2f} s later once its handler was in place" if r["deferred"] else ""
    print(f"round {i + 1}: SIGTERM at {r['delay']:.2f} s{waited} ({r['processes']} processes), "
          f"all gone after {took}: {mark}", flush=True)
    for p in r["problems"]:
        print("  " + p, flush=True)


def print_summary(results, args, seed):
    times = sorted(r["took"] for r in results if r["took"] is not None)
    failed = sum(1 for r in results if r["problems"])
    exits = collections.Counter(describe(r["status"]) if r["status"] is not None else "not reaped" for r in results)
    held = sum(1 for t in times if t <= args.deadline)
    deferred = [r["deferred"] for r in results if r["deferred"]]
    print(f"seed {seed}; {len(results)} rounds, {args.busy} busy loops, SIGTERM {args.min}-{args.max} s; "
          f"shell exits: " + ", ".join(f"{k} x{v}" for k, v in sorted(exits.items())))
    print(f"every process gone within {args.deadline} s in {held}, later in {len(times) - held}, "
          f"still running after {args.deadline + args.grace} s in {len(results) - len(times)}; "
          f"core files {sum(r['cores'] for r in results)}")
    if deferred:
        print(f"signal held until the handler was in place in {len(deferred)} rounds "
              f"(longest wait {max(deferred):.2f} s)")
    if times:
        p95 = times[min(len(times) - 1, int(0.95 * len(times)))]
        print(f"time from SIGTERM to the last process gone: median {statistics.median(times):.2f} s, "
              f"95th percentile {p95:.2f} s, longest {times[-1]:.2f} s")
    print(f"{len(results) - failed} passed, {failed} failed")
    return failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--rounds", type=int, default=200)
    parser.add_argument("--busy", type=int, default=0, help="busy loops beside the rounds")
    parser.add_argument("--min", type=float, default=0.2)
    parser.add_argument("--max", type=float, default=5.0)
    parser.add_argument("--deadline", type=float, default=2.0)
    parser.add_argument("--grace", type=float, default=8.0,
                        help="how long past the deadline a round is still watched before its processes are killed")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--keep", default="", help="folder for the logs of failed rounds")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("no DISPLAY: skipped")
        return 77
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    rng = random.Random(seed)
    become_subreaper()
    allow_cores()
    # Each busy loop ends by itself within the hour should this script be killed.
    busy = [subprocess.Popen(["timeout", "3600", "sh", "-c", "while :; do :; done"]) for _ in range(args.busy)]
    results = []
    try:
        for i in range(args.rounds):
            r = one_round(os.path.abspath(args.program), rng.uniform(args.min, args.max), args.deadline,
                          args.grace, args.keep)
            results.append(r)
            print_round(i, r)
    finally:
        for b in busy:
            b.terminate()  # timeout passes it on to its loop
        for b in busy:
            b.wait()
    return 1 if print_summary(results, args, seed) else 0


if __name__ == "__main__":
    sys.exit(main())
