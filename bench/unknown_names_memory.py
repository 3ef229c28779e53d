#!/usr/bin/env python3
"""Measures what a stream of model sets with new property names leaves in the
server's memory.

Each round rewrites one model set's file with objects whose property names no
vocabulary knows, all new in that round, and asks summary for it: the server
decodes the set afresh and drops the model of the round before. The server's
resident memory (VmRSS) is read after every round. Several binaries (say, one
built before a change and one after) each run the whole stream.

    bench/unknown_names_memory.py --server build/wrenserve [--server other/wrenserve] \\
        [--rounds 30] [--names 200000]
"""

import argparse
import json
import os
import sys
import tempfile
import time

from server_io import Server, failed

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" '
        'xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">\n')
NAMES_PER_OBJECT = 20


def write_round(path, round_no, names):
    parts = [HEAD]
    for o in range(names // NAMES_PER_OBJECT):
        parts.append(f'<cim:ConnectivityNode rdf:ID="_n{o}">')
        for j in range(NAMES_PER_OBJECT):
            name = f"cim:Round{round_no}.n{o * NAMES_PER_OBJECT + j}"
            parts.append(f"<{name}>1</{name}>")
        parts.append("</cim:ConnectivityNode>\n")
    parts.append("</rdf:RDF>\n")
    with open(path, "w") as f:
        f.write("".join(parts))


def rss_mb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return -1


def checked(answer):
    if failed(answer):
        raise RuntimeError(json.dumps(answer)[:300])
    return answer


def run(server, rounds, names):
    with tempfile.TemporaryDirectory(prefix="unknown-names-") as workspace:
        os.makedirs(os.path.join(workspace, "set"))
        path = os.path.join(workspace, "set", "EQ.xml")
        process = Server([server, "--dir", workspace])
        try:
            checked(process.initialize("unknown_names_memory"))
            figures = []
            for r in range(1, rounds + 1):
                write_round(path, r, names)
                # A new stamp even where the file system keeps whole seconds.
                os.utime(path, ns=(time.time_ns(), time.time_ns() + r * 1_000_000_000))
                checked(process.request(r, "tools/call", {"name": "summary", "arguments": {"path": "set"}}))
                figures.append(rss_mb(process.proc.pid))
            return figures
        finally:
            process.close(timeout=600)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--server", action="append", required=True, help="a wrenserve binary (repeatable)")
    ap.add_argument("--rounds", type=int, default=30)
    ap.add_argument("--names", type=int, default=200000, help="new property names per round")
    a = ap.parse_args()
    for server in a.server:
        figures = run(server, a.rounds, a.names)
        marks = sorted({1, 2, 5, 10, 20, a.rounds} & set(range(1, a.rounds + 1)))
        cells = ", ".join(f"round {r}: {figures[r - 1]:.0f} MB" for r in marks)
        print(f"{server}: resident memory after {cells}", flush=True)


if __name__ == "__main__":
    sys.exit(main())
