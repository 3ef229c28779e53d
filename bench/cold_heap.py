#!/usr/bin/env python3
"""What the C heap's setup costs the cold calls: servers (or one server under
different environments) side by side on cold summary, cold validate with the
common and quality checks, and a cold first sparql (a SELECT that builds the
set's graph), each in a new process; and a warm summary (the second one on
the cached set, in the same process).

Each round runs every call once on every server, the servers' order turning
from round to round, so that the machine's load falls alike on all. Per call
and server it prints the medians of user + system CPU seconds, peak resident
size (VmHWM, MiB), page faults (minor + major) and wall seconds from the
spawn to the answer; for the warm summary, the answer's wall and CPU
milliseconds (the CPU from the scheduler's count of all threads). The
redecode-summary call answers a summary, then appends a line break to the
set's last file (after its root element: the model stays the same) and times
the next summary, which decodes the set again in the same process: its wall
and CPU milliseconds and the page faults it took. It runs on a copy of the set
made in a temporary directory.

    cold_heap.py --server LABEL=BINARY [--server LABEL=BINARY ...]
                 [--env LABEL:NAME=VALUE ...] [--set DIR] [--runs 7]
                 [--calls summary,validate-cq,sparql,warm-summary,redecode-summary]

--env sets a variable for one server's runs (e.g. glibc's tunables, an
LD_PRELOAD); a server may be named twice under different labels.
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

from server_io import Server, failed, peak_mib

DEFAULT_SET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data", "models",
                           "cgmes2415-RealGrid", "CGMES_v2.4.15_RealGridTestConfiguration_v2")

CALLS = {
    "summary": {"name": "summary", "arguments": {"path": "."}},
    "validate": {"name": "validate", "arguments": {"path": "."}},
    "validate-cq": {"name": "validate", "arguments": {"path": ".", "common": True, "quality": True}},
    "sparql": {"name": "sparql", "arguments": {"path": ".", "query": "SELECT (COUNT(*) AS ?n) WHERE { ?s ?p ?o }"}},
}
WARM_REPEATS = 15  # warm summaries timed in one process; their median is the run's


def cpu_ns(pid):
    """CPU nanoseconds of a live process's threads so far (the scheduler's
    count, finer than the clock ticks of /proc/PID/stat)."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that ended meanwhile
    return total


def ask(server, ident, call, label):
    reply = server.request(ident, "tools/call", CALLS[call])
    if failed(reply):
        raise RuntimeError(f"{label}: {call} failed: {str(reply)[:300]}")


def end_usage(server, label):
    """The whole process's resource usage (os.wait4's), from its end."""
    server.proc.stdin.close()
    _, status, usage = os.wait4(server.proc.pid, 0)
    server.proc.returncode = status
    if status != 0:
        raise RuntimeError(f"{label}: exit status {status}")
    return usage


def end(server, label):
    """(CPU seconds, page faults) of the whole process, from its end."""
    usage = end_usage(server, label)
    return usage.ru_utime + usage.ru_stime, usage.ru_minflt + usage.ru_majflt


def cold_run(binary, env, directory, call, label):
    """(CPU s, VmHWM MiB, faults, wall s) of a new process answering one
    call; the wall time runs from the spawn to the call's answer."""
    start = time.monotonic()
    server = Server([binary, "--dir", directory], env=env)
    server.initialize("cold_heap")
    ask(server, 1, call, label)
    wall = time.monotonic() - start
    peak = peak_mib(server.proc.pid)
    cpu, faults = end(server, label)
    return cpu, peak, faults, wall


def process_faults(pid):
    """Page faults (minor + major) of a live process so far."""
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read().rsplit(")", 1)[1].split()
    return int(stat[7]) + int(stat[9])  # minflt + majflt, fields 10 and 12


def redecode_run(binary, env, directory, label):
    """(wall ms, CPU ms, faults) of a summary that decodes the set again
    after a file of it changed, in the process that decoded it before."""
    server = Server([binary, "--dir", directory], env=env)
    server.initialize("cold_heap")
    ask(server, 1, "summary", label)
    last = sorted(f for f in os.listdir(directory) if f.lower().endswith(".xml"))[-1]
    with open(os.path.join(directory, last), "a") as f:
        f.write("\n")
    cpu0 = cpu_ns(server.proc.pid)
    faults0 = process_faults(server.proc.pid)
    start = time.monotonic()
    ask(server, 2, "summary", label)
    wall = (time.monotonic() - start) * 1e3
    cpu = (cpu_ns(server.proc.pid) - cpu0) / 1e6
    faults = process_faults(server.proc.pid) - faults0
    end(server, label)
    return wall, cpu, faults


def warm_run(binary, env, directory, label):
    """(wall ms, CPU ms) of a summary on the cached set: medians of several."""
    server = Server([binary, "--dir", directory], env=env)
    server.initialize("cold_heap")
    ask(server, 1, "summary", label)
    walls, cpus = [], []
    for i in range(WARM_REPEATS):
        cpu0 = cpu_ns(server.proc.pid)
        start = time.monotonic()
        ask(server, 2 + i, "summary", label)
        walls.append((time.monotonic() - start) * 1e3)
        cpus.append((cpu_ns(server.proc.pid) - cpu0) / 1e6)
    end(server, label)
    return statistics.median(walls), statistics.median(cpus)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--server", action="append", required=True, help="LABEL=BINARY")
    ap.add_argument("--env", action="append", default=[], help="LABEL:NAME=VALUE")
    ap.add_argument("--set", default=DEFAULT_SET)
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--calls", default="summary,validate-cq,sparql,warm-summary")
    args = ap.parse_args()
    directory = os.path.abspath(args.set)
    calls = args.calls.split(",")

    servers = []
    for s in args.server:
        label, binary = s.split("=", 1)
        servers.append((label, os.path.abspath(binary), dict(os.environ)))
    for e in args.env:
        label, setting = e.split(":", 1)
        name, value = setting.split("=", 1)
        for s in servers:
            if s[0] == label:
                s[2][name] = value

    copy = None
    if "redecode-summary" in calls:
        copy = tempfile.TemporaryDirectory()
        for f in os.listdir(directory):
            if f.lower().endswith(".xml"):
                shutil.copyfile(os.path.join(directory, f), os.path.join(copy.name, f))
    results = {(c, s[0]): [] for c in calls for s in servers}
    for r in range(args.runs):
        order = servers[r % len(servers):] + servers[:r % len(servers)]
        for call in calls:
            for label, binary, env in order:
                if call == "warm-summary":
                    results[(call, label)].append(warm_run(binary, env, directory, label))
                elif call == "redecode-summary":
                    results[(call, label)].append(redecode_run(binary, env, copy.name, label))
                else:
                    results[(call, label)].append(cold_run(binary, env, directory, call, label))
        print(f"round {r + 1} of {args.runs} done", file=sys.stderr)

    width = max(len(s[0]) for s in servers)
    print(f"{'call':13} {'server':{width}} {'CPU s':>7} {'VmHWM MiB':>10} {'faults':>8} {'wall s':>7}"
          f"   (medians of {args.runs})")
    for call in calls:
        for label, _, _ in servers:
            runs = results[(call, label)]
            if call == "warm-summary":
                wall = statistics.median(r[0] for r in runs)
                cpu = statistics.median(r[1] for r in runs)
                print(f"{call:13} {label:{width}} wall {wall:.2f} ms, CPU {cpu:.2f} ms")
                continue
            if call == "redecode-summary":
                wall = statistics.median(r[0] for r in runs)
                cpu = statistics.median(r[1] for r in runs)
                faults = statistics.median(r[2] for r in runs)
                print(f"{call:13} {label:{width}} wall {wall:.1f} ms, CPU {cpu:.1f} ms, faults {faults:.0f}")
                continue
            cpu = statistics.median(r[0] for r in runs)
            peak = statistics.median(r[1] for r in runs)
            faults = statistics.median(r[2] for r in runs)
            wall = statistics.median(r[3] for r in runs)
            print(f"{call:13} {label:{width}} {cpu:7.3f} {peak:10.1f} {faults:8.0f} {wall:7.3f}")
    sys.stdout.flush()


if __name__ == "__main__":
    main()
