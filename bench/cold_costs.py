#!/usr/bin/env python3
"""What a cold call costs the process, for servers side by side: user and
system CPU, page faults and peak resident size of a new server process that
answers one call (summary, validate plain and with the common and quality
checks, a first sparql) and ends, on one or more model sets. Medians of the
runs; each round takes every server in turn, in an order that turns from
round to round, so that the machine's load falls alike on all.

For each set after the first, CPU per MB is also given against the first
set's (for scaled copies made with make_scaled_set.py, 1.00 is linear).

    cold_costs.py SERVER [SERVER ...] --sets DIR [DIR ...] [--runs 5]
                  [--calls summary,validate,validate-cq,sparql]
"""

import argparse
import os
import statistics
import sys

from cold_heap import CALLS, ask, end_usage
from server_io import Server


def set_megabytes(directory):
    return sum(os.path.getsize(os.path.join(directory, f)) for f in os.listdir(directory)
               if f.lower().endswith(".xml")) / 1e6


def one_run(binary, directory, call):
    """(user s, system s, page faults, peak MB) of one new process."""
    server = Server([binary, "--dir", directory])
    server.initialize("cold_costs")
    ask(server, 1, call, binary)
    usage = end_usage(server, binary)
    # ru_maxrss is in KiB; MB here, as the files' sizes are.
    return usage.ru_utime, usage.ru_stime, usage.ru_minflt + usage.ru_majflt, usage.ru_maxrss * 1024 / 1e6


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--sets", nargs="+", required=True)
    p.add_argument("--runs", type=int, default=5)
    p.add_argument("--calls", default="summary,validate,validate-cq,sparql")
    a = p.parse_args()
    sets = [os.path.abspath(d) for d in a.sets]
    first_cpu_per_mb = {}
    print(f"{'set MB':>7} {'call':11} {'server':28} {'user s':>7} {'sys s':>7} {'CPU s':>7} {'faults':>8} "
          f"{'peak MB':>8} {'peak/files':>10} {'CPU/MB vs first':>15}")
    for directory in sets:
        megabytes = set_megabytes(directory)
        for call in a.calls.split(","):
            runs = {s: [] for s in a.servers}
            for r in range(a.runs):
                order = a.servers[r % len(a.servers):] + a.servers[:r % len(a.servers)]
                for s in order:
                    runs[s].append(one_run(s, directory, call))
            for s in a.servers:
                user = statistics.median(x[0] for x in runs[s])
                system = statistics.median(x[1] for x in runs[s])
                cpu = statistics.median(x[0] + x[1] for x in runs[s])
                faults = statistics.median(x[2] for x in runs[s])
                peak = statistics.median(x[3] for x in runs[s])
                per_mb = cpu / megabytes
                key = (s, call)
                first_cpu_per_mb.setdefault(key, per_mb)
                versus = f"{per_mb / first_cpu_per_mb[key]:.2f}" if directory != sets[0] else ""
                name = s if len(s) <= 28 else "..." + s[-25:]
                print(f"{megabytes:7.0f} {call:11} {name:28} {user:7.2f} {system:7.2f} {cpu:7.2f} {faults:8.0f} "
                      f"{peak:8.0f} {peak / megabytes:10.2f} {versus:>15}", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
