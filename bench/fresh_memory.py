#!/usr/bin/env python3
"""Fresh memory a cold call takes: pages the kernel hands the server process
(perf's kmem:mm_page_alloc, weighted by their size) against the process's
peak, for summary, validate and a first sparql, each in a new process.

Two peaks are shown. VmHWM is the resident size at its highest. "Held" is
the most pages the process held at once, counted from the same events and
kmem:mm_page_free. They differ where a huge page was partly given back: the
process's resident size drops by the part given back, but the kernel keeps
the whole page allocated until it splits it (only under memory pressure).

Memory the process touches for the first time is zeroed by the kernel a page
at a time, so fresh memory well above the peak means blocks that were freed
back to the system and faulted in again, or arrays grown by copying.

    fresh_memory.py --binary A [--binary B ...] [--set DIR] [--runs 3]
                    [--calls summary,validate,validate-cq,sparql]

validate-cq is validate with the common and quality checks. The binaries'
runs are interleaved, round by round. Prints, per call
and binary, the best and median of the runs: fresh MiB, VmHWM MiB, held MiB,
fresh / VmHWM, page faults, CPU seconds (user + system), the fresh huge
pages (2 MiB allocations) among the fresh memory, and those of them lost: two
threads that first touch one huge page at once each have one allocated and
zeroed, and the second is freed within its fault.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

from cold_heap import CALLS, DEFAULT_SET
from server_io import Server, failed, peak_mib


def page_counts(path):
    """(pages allocated, most pages held at once, huge pages allocated, huge
    pages lost), in 4 KiB pages but the last two, from the alloc and free
    events perf recorded, in order. A huge page is lost when two threads
    first touch it at once: the kernel allocates and zeroes a page for each,
    and frees the one that comes second within the fault."""
    out = subprocess.run(["perf", "script", "-i", path, "-F", "event,trace,ip,sym"], capture_output=True, text=True,
                         check=True).stdout
    allocated = held = most = huge = lost = 0
    for event in out.split("\n\n"):
        at = event.find("order=")
        if at < 0:
            continue
        order = int(event[at + 6:].split()[0])
        pages = 1 << order
        if "mm_page_alloc" in event:
            allocated += pages
            huge += order == 9
            held += pages
            most = max(most, held)
        elif "mm_page_free" in event:
            held -= pages
            lost += order == 9 and "do_huge_pmd_anonymous_page" in event
    return allocated, most, huge, lost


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
    """(fresh MiB, VmHWM MiB, held MiB, page faults, CPU s, fresh huge pages,
    huge pages lost) of one new process; the pages counted are those up to
    the process's end."""
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "perf.csv")
        # With the kernel's call chains, which tell a lost huge page.
        events = ["-g", "-e", "kmem:mm_page_alloc", "-e", "kmem:mm_page_free"]
        s = Server(["perf", "record", "-q", *events, "-o", out, "--", binary, "--dir", directory])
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
        faults = int(stat[7]) + int(stat[9])  # minflt + majflt, fields 10 and 12
        if s.close(timeout=120) != 0:
            raise RuntimeError(f"{binary}: exit not 0")
        pages, held, huge, lost = page_counts(out)
    mib = 4096 / (1 << 20)
    return pages * mib, peak, held * mib, faults, cpu, huge, lost


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--binary", action="append", required=True)
    ap.add_argument("--set", default=DEFAULT_SET)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--calls", default="summary,validate,sparql")
    args = ap.parse_args()
    directory = os.path.abspath(args.set)
    calls = args.calls.split(",")

    print(f"{'call':11} {'binary':28} {'fresh MiB':>12} {'VmHWM MiB':>12} {'held MiB':>12} {'fresh/VmHWM':>12} "
          f"{'faults':>8} {'CPU s':>11} {'huge pages':>11} {'lost huge':>11}")
    print(f"{'':11} {'':28} {'best/median':>12} {'best/median':>12} {'best/median':>12} {'best/median':>12} "
          f"{'median':>8} {'best/median':>11} {'best/median':>11} {'best/median':>11}")
    for call in calls:
        # Each round takes every binary in turn, in an order that turns from
        # round to round, so that the machine's load falls alike on all.
        by_binary = {b: [] for b in args.binary}
        for r in range(args.runs):
            shift = r % len(args.binary)
            for binary in args.binary[shift:] + args.binary[:shift]:
                by_binary[binary].append(one_run(binary, directory, call))
        for binary in args.binary:
            runs = by_binary[binary]

            def pair(values, digits=0):
                return f"{min(values):.{digits}f}/{statistics.median(values):.{digits}f}"

            name = binary if len(binary) <= 28 else "..." + binary[-25:]
            print(f"{call:11} {name:28} {pair([r[0] for r in runs]):>12} {pair([r[1] for r in runs]):>12} "
                  f"{pair([r[2] for r in runs]):>12} {pair([r[0] / r[1] for r in runs], 2):>12} "
                  f"{statistics.median([r[3] for r in runs]):8.0f} {pair([r[4] for r in runs], 2):>11} "
                  f"{pair([r[5] for r in runs]):>11} {pair([r[6] for r in runs]):>11}")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
