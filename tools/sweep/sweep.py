#!/usr/bin/env python3
"""The sweep: calls every function of system/words with hostile values, one child process per function.

Each child (harness.zol) reads its function's spec and calls it many times with values of the pool
(pool.zol): first values its spec accepts in every position with refinements on at random, then any values.
A child that crashes, trips a sanitizer or an internal check, or outlives its time-out is reported with the
call it was making, as a script that reproduces it, and the command that runs the child again. The run is
decided by its seed, which it prints: the same seed calls every function the same way.

    tools/sweep/sweep.py --zol build/zol                     every function, 400 calls each
    tools/sweep/sweep.py --zol build-asan/zol --seconds 180  as many functions as fit, in an order the seed gives
"""
import argparse
import os
import random
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import zlib
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))

# Functions left out, and why: they block, loop or end the process by design, or reach outside the child.
EXCLUDED = {
    "quit": "ends the process",
    "q": "ends the process",
    "quit-return": "ends the process",
    "console-launch-failed": "ends the process with the report of a script the console cannot run",
    "forever": "loops until its body breaks out, which a hostile body never does",
    "while": "loops until its condition fails, which a hostile condition may never do",
    "until": "loops until its body gives true, which a hostile body may never do",
    "loop": "loops as many times as it is told: 2147483647 empty turns take minutes",
    "repeat": "loops as many times as it is told: 2147483647 empty turns take minutes",
    "clock": "runs its code as many times as /times says",
    "wait": "sleeps as long as it is told",
    "browse": "opens the desktop's browser",
    "request-font": "opens a dialog and waits for someone to answer it",
}

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "runtime error:", "ERROR: LeakSanitizer", "Internal check failed",
                   "*** Runtime Error")


def child_seed(seed, name):
    """A function's own seed, so that its calls do not depend on which other functions the run took."""
    return (seed ^ zlib.crc32(name.encode())) & 0x7FFFFFFF


def child_env(root):
    env = dict(os.environ)
    env["ZOL_HEADLESS"] = "1"  # GUI functions open their windows on the headless presenter
    # The download cache and the console's settings go to the run's own directory.
    for key in ("HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"):
        env[key] = root
    # A sanitizer build reports and stops at the first fault; a request too large for the machine fails as
    # an allocation (the runtime raises no-memory) instead of ending the process, and a child that grows
    # without bound is stopped before it takes the machine's memory.
    asan = "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=2048:hard_rss_limit_mb=4096"
    env["ASAN_OPTIONS"] = asan + (":" + env["ASAN_OPTIONS"] if env.get("ASAN_OPTIONS") else "")
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    return env


def limit_memory():
    """For a build without sanitizers: a child has at most 4 GB of address space, so that a runaway
    allocation raises no-memory. (A sanitizer build reserves terabytes of shadow memory and is bounded by
    its own options instead.)"""
    os.setsid()
    resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))


class Tail:
    """Keeps the last bytes a stream gives, read on a thread of its own so the child never blocks on it."""

    def __init__(self, stream, keep=64 * 1024):
        self.data = b""
        self.keep = keep
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        while True:
            chunk = stream.read(65536)
            if not chunk:
                return
            self.data = (self.data + chunk)[-self.keep:]

    def text(self):
        self.thread.join(5)
        return self.data.decode("utf-8", "replace")


def run_function(zol, name, seed, calls, timeout, root, sanitized):
    """Runs one child; returns None when it went through every call, else a report."""
    work = tempfile.mkdtemp(prefix="fn-", dir=root)
    progress = os.path.join(root, "progress-" + os.path.basename(work))
    own_seed = child_seed(seed, name)
    command = [zol, os.path.join(HERE, "harness.zol"), "run", name, str(own_seed), str(calls), progress,
               os.path.join(HERE, "pool.zol")]
    started = time.time()
    proc = subprocess.Popen(command, cwd=work, env=child_env(root), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=os.setsid if sanitized else limit_memory)
    err = Tail(proc.stderr)
    hung = False
    try:
        status = proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        hung = True
        os.killpg(proc.pid, signal.SIGKILL)
        status = proc.wait()
    stderr = err.text()
    try:
        with open(progress, encoding="utf-8", errors="replace") as f:
            last = f.read()
    except OSError:
        last = ""
    shutil.rmtree(work, ignore_errors=True)
    if os.path.exists(progress):
        os.remove(progress)
    if not hung and status == 0 and last.startswith("; done"):
        return None
    if hung:
        kind = "HANG after %d s" % timeout
    elif status == 0:
        kind = "ENDED EARLY (status 0)"
    elif any(m in stderr for m in SANITIZER_MARKS):
        kind = "CRASH (status %d, sanitizer or internal report)" % status
    else:
        kind = "CRASH (status %d)" % status
    rerun = " ".join(command[:-2] + ["/tmp/progress", command[-1]]).replace(" run ", " show ")
    lines = ["%s: %s, %.0f s into its run" % (name, kind, time.time() - started),
             "  the call (a script that makes it alone):"]
    lines += ["    " + l for l in (last.strip() or "(none written)").splitlines()]
    lines.append("  all its calls again, each printed first: (cd <a scratch directory> && %s)" % rerun)
    if stderr.strip():
        lines.append("  standard error (its end):")
        lines += ["    " + l for l in stderr.strip().splitlines()[-40:]]
    return "\n".join(lines)


def list_functions(zol, root):
    out = subprocess.run([zol, os.path.join(HERE, "harness.zol"), "list"], cwd=root, env=child_env(root),
                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=120)
    if out.returncode != 0:
        sys.exit("could not list the functions:\n" + out.stderr)
    return sorted(set(out.stdout.split()))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--zol", default=os.path.join(HERE, "..", "..", "build", "zol"), help="the program")
    parser.add_argument("--seed", type=int, help="decides every call (default: a new one, printed)")
    parser.add_argument("--calls", type=int, default=400, help="calls per function (default 400)")
    parser.add_argument("--seconds", type=float, help="start no function after this many seconds")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 2), help="children at once")
    parser.add_argument("--timeout", type=float, default=300, help="seconds a child may take (default 300)")
    parser.add_argument("--sanitized", action="store_true",
                        help="the program is a sanitizer build (found by itself when the file says so)")
    parser.add_argument("names", nargs="*", help="only these functions")
    args = parser.parse_args()

    zol = os.path.abspath(args.zol)
    seed = args.seed if args.seed is not None else random.SystemRandom().randrange(1 << 31)
    with open(zol, "rb") as f:
        sanitized = args.sanitized or b"__asan_init" in f.read()
    root = tempfile.mkdtemp(prefix="zol-sweep-")
    try:
        names = args.names or [n for n in list_functions(zol, root) if n not in EXCLUDED]
        random.Random(seed).shuffle(names)
        print("sweep: seed %d, %d functions, %d calls each, %s%s" % (
            seed, len(names), args.calls, "sanitizer build " if sanitized else "", zol), flush=True)
        started = time.time()
        done = []
        reports = []
        lock = threading.Lock()

        def one(name):
            if args.seconds is not None and time.time() - started > args.seconds:
                return
            began = time.time()
            report = run_function(zol, name, seed, args.calls, args.timeout, root, sanitized)
            with lock:
                done.append((time.time() - began, name))
                if report:
                    reports.append(report)
                    print(report, flush=True)

        with ThreadPoolExecutor(max_workers=args.jobs) as pool:
            list(pool.map(one, names))
        slowest = ", ".join("%s %.0f s" % (n, t) for t, n in sorted(done, reverse=True)[:5])
        print("sweep: seed %d: %d of %d functions called %d times each in %.0f s (slowest: %s); %d found" % (
            seed, len(done), len(names), args.calls, time.time() - started, slowest, len(reports)), flush=True)
        return 1 if reports else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
