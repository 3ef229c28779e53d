#!/usr/bin/env python3
"""CPU of a summary call on a set that describes one object many times, each
description adding one reference to its list, for several counts and server
binaries side by side.

Each case is one TopologicalIsland described N times (rdf:ID once, then
rdf:about), each description giving one more TopologicalIsland.TopologicalNodes
reference, in one EQ file or spread over --files files in turn. Each server
given is started once per case and asked summary; the CPU the process spent
from the request to the answer (user + system, from /proc, 10 ms steps) is
the case's cost, the median of --runs runs. The servers take turns, so that
the machine's load falls alike on all. A call over --limit seconds is ended
and shown as such.

    bench/repeated_descriptions.py build-before/wrenserve build/wrenserve \\
        [--counts 2500,5000,10000,20000,40000] [--files 1] [--runs 3] [--limit 120]
"""

import argparse
import os
import shutil
import statistics
import sys
import tempfile

from server_io import Server, failed

HEADER = """<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#"
         xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:00000000-0000-4000-8000-{model:012d}">
    <md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>
  </md:FullModel>
"""

ISLAND = "_aaaaaaaa-0000-4000-8000-000000000001"


def node_id(i):
    return f"_bbbbbbbb-0000-4000-8000-{i:012d}"


def write_set(directory, count, files):
    """The set's files: description i goes to file i % files; the first
    description of all names the island with rdf:ID."""
    os.makedirs(directory, exist_ok=True)
    parts = [[HEADER.format(model=f + 1)] for f in range(files)]
    for i in range(count):
        subject = f'rdf:ID="{ISLAND}"' if i == 0 else f'rdf:about="#{ISLAND}"'
        parts[i % files].append(f'  <cim:TopologicalIsland {subject}>\n'
                                f'    <cim:TopologicalIsland.TopologicalNodes rdf:resource="#{node_id(i)}"/>\n'
                                f'  </cim:TopologicalIsland>\n')
    for f, body in enumerate(parts):
        body.append("</rdf:RDF>\n")
        with open(os.path.join(directory, f"f{f + 1:05d}.xml"), "w", encoding="utf-8") as out:
            out.write("".join(body))


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of the line (1-based).
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def one_run(binary, workspace, case, limit):
    """CPU seconds of the summary call, or None past the limit."""
    server = Server([binary, "--dir", workspace])
    answered = False
    try:
        server.initialize("repeated_descriptions")
        server.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        before = cpu_seconds(server.proc.pid)
        server.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                     "params": {"name": "summary", "arguments": {"path": case}}})
        reply = server.answer(1, limit)
        if reply is None:
            return None
        answered = True
        spent = cpu_seconds(server.proc.pid) - before
        if failed(reply):
            raise RuntimeError(f"{binary}: summary failed: {str(reply)[:300]}")
        return spent
    finally:
        if not answered and server.proc.poll() is None:
            server.proc.kill()
            server.proc.wait()
        else:
            server.close(timeout=60)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("servers", nargs="+")
    ap.add_argument("--counts", default="2500,5000,10000,20000,40000")
    ap.add_argument("--files", type=int, default=1)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--limit", type=float, default=120.0)
    a = ap.parse_args()
    counts = [int(c) for c in a.counts.split(",")]
    workspace = tempfile.mkdtemp(prefix="wren_repeated_")
    try:
        print(f"summary CPU, medians of {a.runs}; one island described N times over {a.files} file(s); "
              f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
        print(f"{'N':>8} " + " ".join(f"{os.path.relpath(s):>28}" for s in a.servers))
        for n in counts:
            case = f"n{n}"
            write_set(os.path.join(workspace, case), n, a.files)
            spent = {s: [] for s in a.servers}
            over = set()
            for r in range(a.runs):
                turn = r % len(a.servers)
                for s in a.servers[turn:] + a.servers[:turn]:
                    if s in over:
                        continue
                    t = one_run(s, workspace, case, a.limit)
                    if t is None:
                        over.add(s)
                    else:
                        spent[s].append(t)
            cells = []
            for s in a.servers:
                cells.append(f"> {a.limit:.0f} s" if s in over else f"{statistics.median(spent[s]):.2f} s")
            print(f"{n:>8} " + " ".join(f"{c:>28}" for c in cells), flush=True)
            shutil.rmtree(os.path.join(workspace, case))
    finally:
        shutil.rmtree(workspace, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
