#!/usr/bin/env python3
"""New-process summary and validate (common and quality) over scaled copies of
a model set, for one or more server builds side by side: wall time to the
answer, CPU time and peak resident size of the process, medians of several
runs, and the CPU per MB of files, which should stay flat as the set grows.

    scale_table.py SERVER [SERVER ...] --sets DIR [DIR ...] [--runs 3]
                   [--tools summary validate]

Make the sets with make_scaled_set.py (--copies 2, 4, 8; the 1x set is the
original). The runs alternate between the servers, so that the machine's load
falls alike on all.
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
    a = p.parse_args()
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


if __name__ == "__main__":
    sys.exit(main())
