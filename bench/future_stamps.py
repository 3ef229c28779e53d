#!/usr/bin/env python3
"""What repeated calls on a cached model set cost when one of its files has a
last-write time in the future (`touch -d tomorrow`, an archive made on a
machine whose clock runs ahead), servers side by side.

The set (RealGrid by default) is copied to a temporary directory, one file
(the first by name, unless --touch names another) is stamped a day ahead
(--stamp past stamps it a day back instead, for reference), and the copy is
left alone until its change time is a few seconds old. Each round then starts
every server once, in an order that turns from round to round: a cold
summary, then --calls calls each of summary, a simple sparql and
list_model_sets, each tool's CPU per call (user + system, from /proc), its
wall time and the bytes the server read per call, then the resident and peak
resident memory. Prints the medians.

    future_stamps.py SERVER [SERVER ...] [--set DIR] [--rounds 5] [--calls 10]
                     [--stamp future|past] [--touch NAME]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

from server_io import Server, failed

DEFAULT_SET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data", "models",
                           "cgmes2415-RealGrid", "CGMES_v2.4.15_RealGridTestConfiguration_v2")
QUERY = "SELECT ?s WHERE { ?s ?p ?o } LIMIT 1"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    """User + system time of the process, its ended threads included."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def read_bytes(pid):
    """The bytes the process read through read(2) and its kin so far."""
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    raise RuntimeError("no rchar")


def memory_mib(pid):
    """(VmRSS, VmHWM) in MiB."""
    got = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            key = line.split(":")[0]
            if key in ("VmRSS", "VmHWM"):
                got[key] = int(line.split()[1]) / 1024.0
    return got["VmRSS"], got["VmHWM"]


class Calls:
    def __init__(self, server):
        self.server = server
        self.next_id = 1

    def call(self, tool, arguments):
        reply = self.server.request(self.next_id, "tools/call", {"name": tool, "arguments": arguments})
        self.next_id += 1
        if failed(reply):
            raise RuntimeError(f"{tool} failed: {str(reply)[:300]}")

    def timed(self, tool, arguments, times):
        """(CPU seconds, wall seconds, bytes read) per call over `times` calls."""
        pid = self.server.proc.pid
        cpu, start, read = cpu_seconds(pid), time.monotonic(), read_bytes(pid)
        for _ in range(times):
            self.call(tool, arguments)
        return ((cpu_seconds(pid) - cpu) / times, (time.monotonic() - start) / times,
                (read_bytes(pid) - read) / times)


TOOLS = [("summary", {"path": "."}), ("sparql", {"path": ".", "query": QUERY}), ("list_model_sets", {})]


def one_run(binary, directory, calls):
    server = Server([binary, "--dir", directory])
    server.initialize("future_stamps")
    c = Calls(server)
    out = {"cold summary": c.timed("summary", {"path": "."}, 1)}
    # The graph the sparql calls use is built by the first one, in every build.
    c.call("sparql", {"path": ".", "query": QUERY})
    for tool, arguments in TOOLS:
        out[tool] = c.timed(tool, arguments, calls)
    rss, hwm = memory_mib(server.proc.pid)
    server.close(timeout=60)
    return out, rss, hwm


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--set", default=DEFAULT_SET)
    p.add_argument("--rounds", type=int, default=5)
    p.add_argument("--calls", type=int, default=10)
    p.add_argument("--stamp", choices=["future", "past"], default="future")
    p.add_argument("--touch")
    a = p.parse_args()
    source = os.path.abspath(a.set)
    names = sorted(f for f in os.listdir(source) if f.lower().endswith(".xml"))
    touched = a.touch or names[0]
    with tempfile.TemporaryDirectory(prefix="future_stamps_") as tmp:
        for name in names:
            shutil.copy2(os.path.join(source, name), os.path.join(tmp, name))
        day = 86400 if a.stamp == "future" else -86400
        stamp = time.time() + day
        os.utime(os.path.join(tmp, touched), (stamp, stamp))
        # Past the span in which a change time cannot tell two writes apart.
        time.sleep(3)
        results = {s: [] for s in a.servers}
        for r in range(a.rounds):
            turn = r % len(a.servers)
            for s in a.servers[turn:] + a.servers[:turn]:
                results[s].append(one_run(s, tmp, a.calls))
    print(f"set: {source} ({len(names)} files), {touched} stamped a day {'ahead' if day > 0 else 'back'}; "
          f"medians of {a.rounds} rounds, {a.calls} calls per tool; load average {os.getloadavg()[0]:.1f} "
          f"on {os.cpu_count()} cores")
    for s in a.servers:
        runs = results[s]
        print(f"  {s}:")
        for key in ["cold summary"] + [t for t, _ in TOOLS]:
            cpu = statistics.median(o[key][0] for o, _, _ in runs)
            wall = statistics.median(o[key][1] for o, _, _ in runs)
            read = statistics.median(o[key][2] for o, _, _ in runs)
            print(f"    {key:16s} {cpu * 1e3:9.1f} ms CPU {wall * 1e3:9.1f} ms wall {read / 1e6:9.3f} MB read per call")
        print(f"    resident {statistics.median(m for _, m, _ in runs):7.1f} MiB, "
              f"peak {statistics.median(h for _, _, h in runs):7.1f} MiB")
    return 0


if __name__ == "__main__":
    sys.exit(main())
