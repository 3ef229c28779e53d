#!/usr/bin/env python3
"""A new server process answering summary on a model set, against rapper
reading the set's files one after another, timed side by side.

Each round starts every given server once (spawn to the summary's answer is
the wall time; user + system time and the peak resident size come from the
process's end), in an order that turns from round to round, and then runs
rapper over the files; the rounds alternate so that the machine's load falls
alike on all. Prints the medians and, per
server, rapper's wall time over the server's.

    cold_summary.py SERVER [SERVER ...] [--set DIR] [--runs 9] [--tool summary]
                    [--common] [--quality] [--no-rapper] [--tokenizer BENCH_XML_SET]

--tool validate asks validate instead (with --common and --quality as given),
for the scaling table; --no-rapper leaves rapper out (large sets).
--tokenizer runs bench_xml_set's minimal tokenizer over the set's files as one
more process of each round (reading the files, then stepping over their
markup): the floor a server's CPU is set against.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

from server_io import Server, failed

DEFAULT_SET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data", "models",
                           "cgmes2415-RealGrid", "CGMES_v2.4.15_RealGridTestConfiguration_v2")


def set_files(directory):
    return sorted(os.path.join(directory, f) for f in os.listdir(directory) if f.lower().endswith(".xml"))


def one_server_run(binary, directory, tool, arguments):
    """(wall seconds to the answer, CPU seconds, peak MB) of one new process."""
    start = time.monotonic()
    server = Server([binary, "--dir", directory])
    server.initialize("cold_summary")
    reply = server.request(1, "tools/call", {"name": tool, "arguments": dict(arguments, path=".")})
    wall = time.monotonic() - start
    if failed(reply):
        raise RuntimeError(f"{binary}: {tool} failed: {reply}")
    server.proc.stdin.close()
    _, status, usage = os.wait4(server.proc.pid, 0)
    server.proc.returncode = status
    # ru_maxrss is in KiB; MB here, as the files' sizes are.
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss * 1024 / 1e6


def one_rapper_run(files):
    """(wall, CPU) of rapper reading the files one after another."""
    start = time.monotonic()
    cpu = 0.0
    for f in files:
        p = subprocess.Popen(["rapper", "-q", "-i", "rdfxml", "-c", os.path.basename(f)], cwd=os.path.dirname(f),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        if status != 0:
            raise RuntimeError(f"rapper failed on {f}")
        cpu += usage.ru_utime + usage.ru_stime
    return time.monotonic() - start, cpu


def one_tokenizer_run(binary, directory):
    """(wall, CPU) of the minimal tokenizer reading and stepping over the set's files."""
    start = time.monotonic()
    p = subprocess.Popen([binary, "--once", "tokenizer", directory], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(p.pid, 0)
    if status != 0:
        raise RuntimeError(f"{binary} failed on {directory}")
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--set", default=DEFAULT_SET)
    p.add_argument("--runs", type=int, default=9)
    p.add_argument("--tool", default="summary")
    p.add_argument("--common", action="store_true")
    p.add_argument("--quality", action="store_true")
    p.add_argument("--no-rapper", action="store_true")
    p.add_argument("--tokenizer")
    a = p.parse_args()
    directory = os.path.abspath(a.set)
    files = set_files(directory)
    megabytes = sum(os.path.getsize(f) for f in files) / 1e6
    arguments = {"common": a.common, "quality": a.quality} if a.tool == "validate" else {}
    runs = {s: [] for s in a.servers}
    rapper = []
    tokenizer = []
    for round_number in range(a.runs):
        # The servers take turns at going first: on some machines the process
        # started right after rapper meets memory the host has to hand back
        # first, and that should fall alike on every server.
        turn = round_number % len(a.servers)
        for s in a.servers[turn:] + a.servers[:turn]:
            runs[s].append(one_server_run(s, directory, a.tool, arguments))
        if not a.no_rapper:
            rapper.append(one_rapper_run(files))
        if a.tokenizer:
            tokenizer.append(one_tokenizer_run(a.tokenizer, directory))
    load = os.getloadavg()[0]
    print(f"set: {directory}: {len(files)} files, {megabytes:.1f} MB; {a.tool} {arguments or ''}; "
          f"medians of {a.runs}; load average {load:.1f} on {os.cpu_count()} cores")
    r_wall = statistics.median(w for w, _ in rapper) if rapper else None
    if rapper:
        print(f"  rapper, files one after another: {r_wall * 1e3:8.0f} ms wall "
              f"{statistics.median(c for _, c in rapper) * 1e3:8.0f} ms CPU")
    t_cpu = statistics.median(c for _, c in tokenizer) if tokenizer else None
    if tokenizer:
        print(f"  minimal tokenizer: {statistics.median(w for w, _ in tokenizer) * 1e3:8.0f} ms wall "
              f"{t_cpu * 1e3:8.0f} ms CPU")
    for s in a.servers:
        wall = statistics.median(w for w, _, _ in runs[s])
        cpu = statistics.median(c for _, c, _ in runs[s])
        peak = statistics.median(m for _, _, m in runs[s])
        ratio = f"  {r_wall / wall:5.1f}x rapper" if r_wall else ""
        if t_cpu:
            ratio += f"  CPU {cpu / t_cpu:4.2f}x the tokenizer's"
        print(f"  {s}: {wall * 1e3:8.0f} ms wall {cpu * 1e3:8.0f} ms CPU ({cpu * 1e3 / megabytes:5.2f} ms/MB) "
              f"peak {peak:7.1f} MB ({peak / megabytes:4.2f}x the files){ratio}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
