#!/usr/bin/env python3
"""New-process summary and validate (common and quality) over scaled copies of
a model set, for one or more server builds side by side: wall time to the
answer, CPU time and peak resident size of the process, medians of several
runs, and the CPU per MB of files, which should stay flat as the set grows.

    scale_table.py SERVER [SERVER ...] --sets DIR [DIR ...] [--runs 3]
                   [--tools summary validate]

Make the sets with make_scaled_set.py (--copies 2, 4, 8; the 1x set is the
original). The runs alternate between the servers, so that the machine's load
falls alike on all. With --interleave, each round also goes through every set
in turn, so that a change in the machine's load falls alike on the sets too,
and each server's CPU per MB is also given against the first set's, as the
median of each round's ratio.
"""

import argparse
import os
import statistics
import sys

from cold_summary import one_server_run, set_files


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--sets", nargs="+", required=True)
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--tools", nargs="+", default=["summary", "validate"])
    p.add_argument("--interleave", action="store_true")
    a = p.parse_args()
    if a.interleave:
        return interleaved(a)
    print(f"{'set':>10} {'MB':>7} {'tool':>9} {'server':>28} {'wall ms':>9} {'CPU ms':>9} {'CPU ms/MB':>10} "
          f"{'peak MB':>8} {'peak/files':>10}")
    for directory in a.sets:
        directory = os.path.abspath(directory)
        megabytes = sum(os.path.getsize(f) for f in set_files(directory)) / 1e6
        for tool in a.tools:
            arguments = {"common": True, "quality": True} if tool == "validate" else {}
            runs = {s: [] for s in a.servers}
            for _ in range(a.runs):
                for s in a.servers:
                    runs[s].append(one_server_run(s, directory, tool, arguments))
            for s in a.servers:
                wall = statistics.median(w for w, _, _ in runs[s]) * 1e3
                cpu = statistics.median(c for _, c, _ in runs[s]) * 1e3
                peak = statistics.median(m for _, _, m in runs[s])
                print(f"{os.path.basename(directory):>10} {megabytes:7.1f} {tool:>9} {os.path.basename(s):>28} "
                      f"{wall:9.0f} {cpu:9.0f} {cpu / megabytes:10.2f} {peak:8.1f} {peak / megabytes:10.2f}",
                      flush=True)
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    return 0


def interleaved(a):
    sets = [os.path.abspath(d) for d in a.sets]
    megabytes = {d: sum(os.path.getsize(f) for f in set_files(d)) / 1e6 for d in sets}
    for tool in a.tools:
        arguments = {"common": True, "quality": True} if tool == "validate" else {}
        runs = {(d, s): [] for d in sets for s in a.servers}
        for _ in range(a.runs):
            for d in sets:
                for s in a.servers:
                    runs[(d, s)].append(one_server_run(s, d, tool, arguments))
        print(f"{tool}: {'set':>10} {'MB':>7} {'server':>28} {'wall ms':>9} {'CPU ms':>9} {'CPU ms/MB':>10} "
              f"{'against first':>14} {'peak MB':>8}")
        for d in sets:
            for s in a.servers:
                r = runs[(d, s)]
                wall = statistics.median(w for w, _, _ in r) * 1e3
                cpu = statistics.median(c for _, c, _ in r) * 1e3
                peak = statistics.median(m for _, _, m in r)
                first = runs[(sets[0], s)]
                ratio = statistics.median((c / megabytes[d]) / (f / megabytes[sets[0]])
                                          for (_, c, _), (_, f, _) in zip(r, first))
                print(f"{tool}: {os.path.basename(d):>10} {megabytes[d]:7.1f} {os.path.basename(s):>28} {wall:9.0f} "
                      f"{cpu:9.0f} {cpu / megabytes[d]:10.2f} {ratio:14.3f} {peak:8.1f}", flush=True)
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
    return 0


if __name__ == "__main__":
    sys.exit(main())
