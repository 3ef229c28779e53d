#!/usr/bin/env python3
"""Peak thread count and wall time of one cold validate (common and quality)
of a model set, through the server process.

Each run starts the server, sends initialize, then the validate, and reads
/proc/<pid>/status (Threads:) in a tight loop until the validate is answered.
The sampler takes a core of its own while it runs, so wall times are
taken in runs without it (--timing-runs), with the server process's CPU time
(user and system, start-up and exit included). Several binaries are run in turn,
run after run, so that they share the machine's load alike.

    peak_threads.py MODEL_SET_DIR BINARY [BINARY ...] [--runs N] [--timing-runs N]
                    [--prefix "taskset -c 0,1"]
"""

import argparse
import os
import shlex
import statistics
import sys
import time

from server_io import Server, failed


def threads_of(pid):
    try:
        with open(f"/proc/{pid}/status", "rb") as f:
            for line in f:
                if line.startswith(b"Threads:"):
                    return int(line.split()[1])
    except (FileNotFoundError, ProcessLookupError):
        pass
    return 0


def one_run(binary, model_dir, prefix, sample):
    server = Server(prefix + [binary, "--dir", model_dir])
    server.initialize("peak_threads")
    pid = server.proc.pid
    peak = threads_of(pid)
    started = time.monotonic()
    server.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                 "params": {"name": "validate", "arguments": {"path": ".", "common": True, "quality": True}}})
    reply = None
    while reply is None:
        if sample:
            peak = max(peak, threads_of(pid))
            reply = server.answer(1, 0)
        else:
            reply = server.answer(1, 0.5)
        if reply is None and server.ended:
            raise RuntimeError("server ended")
        if time.monotonic() - started > 600:
            raise RuntimeError("no answer to validate")
    took = time.monotonic() - started
    if failed(reply):
        raise RuntimeError(f"validate failed: {str(reply)[:300]}")
    server.proc.stdin.close()
    _, _, usage = os.wait4(pid, 0)
    server.proc.returncode = 0
    return took, peak, usage.ru_utime + usage.ru_stime


def main():
    p = argparse.ArgumentParser()
    p.add_argument("model_dir")
    p.add_argument("binaries", nargs="+")
    p.add_argument("--runs", type=int, default=3, help="sampled runs per binary (peak threads)")
    p.add_argument("--timing-runs", type=int, default=5, help="unsampled runs per binary (wall time)")
    p.add_argument("--prefix", default="", help='command to run the server under, e.g. "taskset -c 0,1"')
    a = p.parse_args()
    prefix = shlex.split(a.prefix)
    peaks = {b: [] for b in a.binaries}
    times = {b: [] for b in a.binaries}
    cpu = {b: [] for b in a.binaries}
    for _ in range(a.runs):
        for b in a.binaries:
            peaks[b].append(one_run(b, a.model_dir, prefix, True)[1])
    for _ in range(a.timing_runs):
        for b in a.binaries:
            took, _, used = one_run(b, a.model_dir, prefix, False)
            times[b].append(took)
            cpu[b].append(used)
    print(f"load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}; prefix: {a.prefix or '(none)'}")
    for b in a.binaries:
        t = times[b]
        line = f"{b}: peak threads {max(peaks[b]) if peaks[b] else '-'} (runs: {peaks[b]})"
        if t:
            line += (f"; wall median {statistics.median(t):.3f} s, min {min(t):.3f} s"
                     f" (runs: {' '.join(f'{x:.3f}' for x in t)})"
                     f"; process CPU median {statistics.median(cpu[b]):.2f} s")
        print(line, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
