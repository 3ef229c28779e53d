#!/usr/bin/env python3
"""Fresh memory a cold call takes: pages the kernel hands the server process
(perf's kmem:mm_page_alloc, counted in 4 KiB pages whatever the order) against the process's peak resident
size, for summary, validate and a first sparql, each in a new process.

Memory the process touches for the first time is zeroed by the kernel a page
at a time, so fresh memory well above the peak means blocks that were freed
back to the system and faulted in again, or arrays grown by copying.

    fresh_memory.py --binary A [--binary B ...] [--set DIR] [--runs 3]
                    [--calls summary,validate,sparql]

Prints, per call and binary, the best and median of the runs: fresh MiB, peak
MiB, fresh / peak, page faults and CPU seconds (user + system).
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

from server_io import Server, failed

DEFAULT_SET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data", "models",
                           "cgmes2415-RealGrid", "CGMES_v2.4.15_RealGridTestConfiguration_v2")

CALLS = {
    "summary": {"name": "summary", "arguments": {"path": "."}},
    "validate": {"name": "validate", "arguments": {"path": "."}},
    "sparql": {"name": "sparql", "arguments": {"path": ".", "query": "SELECT (COUNT(*) AS ?n) WHERE { ?s ?p ?o }"}},
}


def peak_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmHWM")


# Allocation orders counted apart: a huge page (order 9) is one event for 512
# small pages, so the events are weighted by their size.
ORDERS = range(11)


def perf_counts(path):
    """(pages allocated in 4 KiB pages, page faults) from perf's CSV, whose
    lines come in the order the events were given."""
    values = []
    with open(path) as f:
        for line in f:
            fields = line.strip().split(",")
            if len(fields) >= 3 and fields[0].isdigit():
                values.append(int(fields[0]))
    pages = sum(n << order for n, order in zip(values, ORDERS))
    return pages, values[len(ORDERS)]


def server_pid(perf_pid):
    """The server perf started: perf's only child."""
    for _ in range(200):
        try:
            with open(f"/proc/{perf_pid}/task/{perf_pid}/children") as f:
                kids = f.read().split()
            if kids:
                return int(kids[0])
        except FileNotFoundError:
            pass
        time.sleep(0.01)
    raise RuntimeError("perf started no server")


def one_run(binary, directory, call):
    """(fresh MiB, peak MiB, page faults, CPU s) of one new process."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "perf.csv")
        events = []
        for order in ORDERS:
            events += ["-e", "kmem:mm_page_alloc", "--filter", f"order=={order}"]
        s = Server(["perf", "stat", *events, "-e", "page-faults", "-x,", "-o", out, "--", binary, "--dir", directory])
        pid = server_pid(s.proc.pid)
        s.initialize("fresh_memory")
        reply = s.request(2, "tools/call", CALLS[call])
        if failed(reply):
            raise RuntimeError(f"{binary}: {call} failed: {str(reply)[:300]}")
        peak = peak_mib(pid)
        with open(f"/proc/{pid}/stat") as f:
            stat = f.read().rsplit(")", 1)[1].split()
        tick = os.sysconf("SC_CLK_TCK")
        cpu = (int(stat[11]) + int(stat[12])) / tick  # utime + stime, fields 14 and 15
        if s.close(timeout=120) != 0:
            raise RuntimeError(f"{binary}: exit not 0")
        pages, faults = perf_counts(out)
    return pages * 4096 / (1 << 20), peak, faults, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", action="append", required=True)
    ap.add_argument("--set", default=DEFAULT_SET)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--calls", default="summary,validate,sparql")
    args = ap.parse_args()
    directory = os.path.abspath(args.set)
    calls = args.calls.split(",")

    print(f"{'call':9} {'binary':28} {'fresh MiB':>16} {'peak MiB':>16} {'ratio':>12} {'faults':>8} {'CPU s':>12}")
    print(f"{'':9} {'':28} {'best/median':>16} {'best/median':>16} {'best/median':>12} {'median':>8} "
          f"{'best/median':>12}")
    for call in calls:
        for binary in args.binary:
            runs = []
            for _ in range(args.runs):
                runs.append(one_run(binary, directory, call))
            fresh = [r[0] for r in runs]
            peak = [r[1] for r in runs]
            ratio = [r[0] / r[1] for r in runs]
            faults = [r[2] for r in runs]
            cpu = [r[3] for r in runs]
            name = binary if len(binary) <= 28 else "..." + binary[-25:]
            print(f"{call:9} {name:28} {min(fresh):7.0f}/{statistics.median(fresh):<8.0f} "
                  f"{min(peak):7.0f}/{statistics.median(peak):<8.0f} "
                  f"{min(ratio):5.2f}/{statistics.median(ratio):<6.2f} {statistics.median(faults):8.0f} "
                  f"{min(cpu):5.2f}/{statistics.median(cpu):<6.2f}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
