#!/usr/bin/env python3
"""What a running server's next call costs after a file of its model set
changed, for servers side by side: processor time (user + system, in the
kernel's ticks of 10 ms) and bytes read (rchar) of one summary call.

The set is copied into a temporary directory once. Each round starts every
server in turn, in an order that turns from round to round; a server answers
a summary (cold), then for each change one file is changed and summary asked
at once ("next"), and again once the change time is more than two seconds old
("after"):
  chmod       the file's mode set to what it is (only its change time moves)
  touch -a    its access time set (only its change time moves)
  touch -m    its last-write time set
  rewritten   its bytes written again as they were, in place (`cp` without -p)
  renamed     its bytes written to a new file renamed over it (an exporter's way)
  one byte    one byte of a name changed: the size stays, the bytes differ
  grown       a line feed added at its end: the size differs
"one byte" against "grown" is what reading the bytes of a file of the same
size adds to a decode its bytes call for.

    metadata_change.py SERVER [SERVER ...] [--set DIR] [--runs 5]
"""

import argparse
import os
import re
import shutil
import statistics
import sys
import tempfile
import time

from cold_summary import DEFAULT_SET, set_files
from server_io import Server, failed

TICK = os.sysconf("SC_CLK_TCK")


def usage(pid):
    """(processor seconds, bytes read) of the process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / TICK
    with open(f"/proc/{pid}/io") as f:
        rchar = next(int(line.split()[1]) for line in f if line.startswith("rchar:"))
    return cpu, rchar


def chmod_same(path):
    os.chmod(path, os.stat(path).st_mode & 0o7777)


def touch_access(path):
    st = os.stat(path)
    os.utime(path, ns=(time.time_ns(), st.st_mtime_ns))


def touch_write(path):
    st = os.stat(path)
    os.utime(path, ns=(st.st_atime_ns, time.time_ns()))


def rewrite_same(path):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(data)


def rename_same(path):
    with open(path, "rb") as f:
        data = f.read()
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.replace(path + ".new", path)


def change_one_byte(path):
    with open(path, "r+b") as f:
        data = f.read()
        at = re.search(rb"IdentifiedObject\.name>[A-Za-z0-9]", data).end() - 1
        f.seek(at)
        f.write(b"Y" if data[at:at + 1] != b"Y" else b"Z")


def grow(path):
    with open(path, "ab") as f:
        f.write(b"\n")


CHANGES = [("chmod", chmod_same), ("touch -a", touch_access), ("touch -m", touch_write),
           ("rewritten", rewrite_same), ("renamed", rename_same), ("one byte", change_one_byte),
           ("grown", grow)]


def one_run(binary, directory, target):
    """{(change, 'next'|'after'): (cpu s, MB read)} of one server process."""
    server = Server([binary, "--dir", directory])
    server.initialize("metadata_change")
    ident = [1]

    def summary():
        before = usage(server.proc.pid)
        reply = server.request(ident[0], "tools/call", {"name": "summary", "arguments": {"path": "."}})
        ident[0] += 1
        if failed(reply):
            raise RuntimeError(f"{binary}: summary failed: {str(reply)[:300]}")
        after = usage(server.proc.pid)
        return after[0] - before[0], (after[1] - before[1]) / 1e6

    out = {("cold", "next"): summary()}
    time.sleep(2.5)
    out[("unchanged", "next")] = summary()
    for name, change in CHANGES:
        change(target)
        out[(name, "next")] = summary()
        time.sleep(2.5)
        out[(name, "after")] = summary()
    server.close(60)
    return out


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--set", default=DEFAULT_SET)
    p.add_argument("--runs", type=int, default=5)
    a = p.parse_args()
    work = tempfile.mkdtemp(prefix="metadata_change_")
    try:
        runs = {s: [] for s in a.servers}
        for r in range(a.runs):
            # Each server meets the set as it was copied: the changes grow it.
            order = a.servers[r % len(a.servers):] + a.servers[:r % len(a.servers)]
            for s in order:
                for f in set_files(work):
                    os.remove(f)
                for f in set_files(a.set):
                    shutil.copy2(f, work)
                files = set_files(work)
                target = max(files, key=os.path.getsize)
                # Old enough that no file is racy at the first call.
                old = time.time_ns() - 3_600_000_000_000
                for f in files:
                    os.utime(f, ns=(old, old))
                time.sleep(2.5)
                runs[s].append(one_run(s, work, target))
        print(f"changed file: {os.path.basename(target)} ({os.path.getsize(target) / 1e6:.1f} MB); "
              f"medians of {a.runs}")
        print(f"{'change':10} {'call':6} {'server':40} {'CPU s':>7} {'MB read':>8}")
        for key in runs[a.servers[0]][0]:
            for s in a.servers:
                cpu = statistics.median(x[key][0] for x in runs[s])
                mb = statistics.median(x[key][1] for x in runs[s])
                print(f"{key[0]:10} {key[1]:6} {s[-40:]:40} {cpu:7.3f} {mb:8.1f}")
    finally:
        shutil.rmtree(work)
    return 0


if __name__ == "__main__":
    sys.exit(main())
