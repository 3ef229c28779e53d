#!/usr/bin/env python3
"""Cold summary of model sets of many small files, servers side by side.

Makes (once, under --root) sets of N files of five objects each for every N
given, with and without repeated ids (--repeats: in each file after the first,
one object in five describes an id of an earlier file again), and has each
server answer summary on each set in a new process, the servers taking turns
within every round. Prints, per set and server, the median wall time to the
answer, the time per file, the peak count of open file descriptors (sampled
from /proc while the call runs) and whether the answer was an error; the
per-file figure of each size against the smallest one shows whether time
grows with the file count alone.

    many_files.py SERVER [SERVER ...] [--sizes 1000 2000 4000 8000 16000]
                  [--runs 3] [--nofile 64] [--root /tmp/wren-many-files]

--nofile runs every server under that limit of open files (prlimit).
"""

import argparse
import os
import statistics
import subprocess
import sys
import threading
import time

from server_io import Server, failed

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">\n')
TAIL = "</rdf:RDF>\n"


def uuid(n):
    return f"_{n:08x}-0000-4000-8000-000000000001"


def write_set(directory, files, repeats):
    os.makedirs(directory, exist_ok=True)
    for f in range(files):
        parts = [HEAD]
        for k in range(5):
            n = f * 5 + k
            if repeats and f > 0 and k == 4:
                # An id of an earlier file, described again with a value of its own.
                earlier = (f * 7919) % f
                parts.append(f'<cim:ACLineSegment rdf:about="#{uuid(earlier * 5)}">\n'
                             f'  <cim:ACLineSegment.x>{f}.5</cim:ACLineSegment.x>\n</cim:ACLineSegment>\n')
                continue
            parts.append(f'<cim:ACLineSegment rdf:ID="{uuid(n)}">\n'
                         f'  <cim:IdentifiedObject.name>L{n}</cim:IdentifiedObject.name>\n'
                         f'  <cim:ACLineSegment.r>{k}.25</cim:ACLineSegment.r>\n'
                         f'  <cim:Equipment.inService>true</cim:Equipment.inService>\n</cim:ACLineSegment>\n')
        parts.append(TAIL)
        with open(os.path.join(directory, f"f{f:06d}.xml"), "w") as out:
            out.write("".join(parts))
    with open(os.path.join(directory, ".complete"), "w"):
        pass


def set_dir(root, files, repeats):
    d = os.path.join(root, f"n{files}{'-repeats' if repeats else ''}")
    if not os.path.exists(os.path.join(d, ".complete")):
        write_set(d, files, repeats)
    return d


def open_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return 0


def one_run(binary, directory, nofile):
    """(wall seconds, peak open descriptors, error text or None) of one new process."""
    argv = [binary, "--dir", directory]
    if nofile:
        argv = ["prlimit", f"--nofile={nofile}:{nofile}", "--"] + argv
    start = time.monotonic()
    server = Server(argv)
    server.initialize("many_files")
    peak = [0]
    done = threading.Event()

    def sample():
        while not done.is_set():
            peak[0] = max(peak[0], open_fds(server.proc.pid))
            time.sleep(0.0005)

    sampler = threading.Thread(target=sample)
    sampler.start()
    try:
        reply = server.request(1, "tools/call", {"name": "summary", "arguments": {"path": "."}}, timeout=1800)
    finally:
        done.set()
        sampler.join()
    wall = time.monotonic() - start
    error = None
    if failed(reply):
        content = reply.get("result", {}).get("content") or [{"text": str(reply.get("error"))}]
        error = content[0].get("text", "")[:120]
    server.close()
    return wall, peak[0], error


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--sizes", nargs="+", type=int, default=[1000, 2000, 4000, 8000, 16000])
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--nofile", type=int, default=0)
    p.add_argument("--root", default="/tmp/wren-many-files")
    p.add_argument("--no-repeats", action="store_true", help="only the sets without repeated ids")
    a = p.parse_args()
    variants = [False] if a.no_repeats else [False, True]
    print(f"cold summary, medians of {a.runs}; load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores"
          + (f"; under --nofile={a.nofile}" if a.nofile else ""))
    for repeats in variants:
        base = {}
        for n in a.sizes:
            d = set_dir(a.root, n, repeats)
            runs = {s: [] for s in a.servers}
            for r in range(a.runs):
                turn = r % len(a.servers)
                for s in a.servers[turn:] + a.servers[:turn]:
                    runs[s].append(one_run(s, d, a.nofile))
            for s in a.servers:
                wall = statistics.median(w for w, _, _ in runs[s])
                fds = max(f for _, f, _ in runs[s])
                errors = [e for _, _, e in runs[s] if e]
                per_file = wall / n * 1e3
                base.setdefault(s, per_file)
                print(f"  {n:6d} files{' (repeats)' if repeats else '          '} {s}: {wall:8.2f} s "
                      f"{per_file:7.3f} ms/file ({per_file / base[s]:4.2f}x the smallest) "
                      f"peak {fds:5d} open fds" + (f"  ERROR: {errors[0]}" if errors else ""))
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
