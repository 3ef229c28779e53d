#!/usr/bin/env python3
"""Times summary, validate and a sparql count through the server on files
whose ids or names all share one value of a fixed hash, against files of
ordinary ids and names of the same shape and size.

Each case is one EQ file of ConnectivityNodes written by gen_colliding_model;
each server binary given is started once per case (a fresh cache) and asked
summary, validate and sparql in turn, timed from request to answer. Several
binaries (say, one built before a change and one after) are run alternately.

    bench/colliding_ids.py --gen build/tools/gen_colliding_model \\
        --server build/wrenserve [--server other/wrenserve] [--objects 50000] [--runs 3]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from server_io import Server, failed

CASES = [
    ("ordinary ids and names", "ordinary", "ordinary"),
    ("colliding ids", "colliding", "ordinary"),
    ("colliding names", "ordinary", "colliding"),
    ("ids colliding in std::hash", "library", "ordinary"),
]

CALLS = [
    ("summary", {}),
    ("validate", {}),
    ("sparql", {"query": "SELECT (COUNT(*) AS ?n) WHERE { ?s ?p ?o }"}),
]


def time_calls(server, workspace, case_dir):
    process = Server([server, "--dir", workspace])
    try:
        process.initialize("colliding_ids")
        process.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
        times = {}
        for i, (tool, extra) in enumerate(CALLS, start=1):
            args = dict(extra, path=case_dir)
            t0 = time.monotonic()
            answer = process.request(i, "tools/call", {"name": tool, "arguments": args})
            times[tool] = time.monotonic() - t0
            if failed(answer):
                text = json.dumps(answer)[:300]
                raise RuntimeError(f"{tool} failed: {text}")
        return times
    finally:
        process.close(timeout=600)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--gen", required=True, help="the gen_colliding_model tool")
    ap.add_argument("--server", action="append", required=True, help="a wrenserve binary (repeatable)")
    ap.add_argument("--objects", type=int, default=50000)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()

    with tempfile.TemporaryDirectory(prefix="colliding-ids-") as workspace:
        for name, ids, names in CASES:
            case_dir = "".join(c if c.isalnum() else "_" for c in name)
            os.makedirs(os.path.join(workspace, case_dir))
            path = os.path.join(workspace, case_dir, "EQ.xml")
            subprocess.run([a.gen, path, str(a.objects), ids, names], check=True)
            size = os.path.getsize(path) / 1e6
            print(f"{name}: {a.objects} objects, {size:.1f} MB", flush=True)
            runs = {server: {tool: [] for tool, _ in CALLS} for server in a.server}
            for _ in range(a.runs):
                for server in a.server:
                    for tool, t in time_calls(server, workspace, case_dir).items():
                        runs[server][tool].append(t)
            for server in a.server:
                cells = ", ".join(f"{tool} {statistics.median(ts):.2f} s" for tool, ts in runs[server].items())
                print(f"  {server}: {cells} (medians of {a.runs})", flush=True)
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")


if __name__ == "__main__":
    sys.exit(main())
