#!/usr/bin/env python3
"""What a model set of many small files costs a server, beside what the same
objects cost in one file: the descriptors it needs, the system calls of a
call on the set once cached, and its memory per file.

Sets are made once under --root as many_files.py makes them (five objects a
file); beside each, a set of one file holding the same objects.

For each size and server:
- nofile: the smallest limit of open files (prlimit, 4 to 64) under which a
  cold summary answers without an error;
- calls: the system calls (openat, read, newfstatat, statx, getdents64) of a
  call (get_object, or the --tool given: summary, list_model_sets) on the set
  once a first such call has cached it, counted by strace attached to the
  server only around that call, all threads;
- memory: VmHWM (peak) and VmRSS (resident) after a cold get_object, less those
  of the one-file set, divided by the file count: what a file costs beyond
  its objects.

    many_files_costs.py SERVER [SERVER ...] [--sizes 1000 5000 20000] [--runs 3]
                        [--root /tmp/wren-many-files] [--skip nofile,calls,memory]
                        [--tool get_object|summary|list_model_sets]
"""

import argparse
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from many_files import HEAD, TAIL, set_dir, uuid
from server_io import Server, failed

TRACED = "openat,read,newfstatat,statx,getdents64"


def one_file_set(root, files):
    """The objects of set_dir(root, files, False) in one file."""
    d = os.path.join(root, f"one{files}")
    if os.path.exists(os.path.join(d, ".complete")):
        return d
    os.makedirs(d, exist_ok=True)
    source = set_dir(root, files, False)
    with open(os.path.join(d, "all.xml"), "w") as out:
        out.write(HEAD)
        for f in range(files):
            with open(os.path.join(source, f"f{f:06d}.xml")) as part:
                text = part.read()
            out.write(text[len(HEAD):len(text) - len(TAIL)])
        out.write(TAIL)
    with open(os.path.join(d, ".complete"), "w"):
        pass
    return d


def get_object(server, ident, directory, tool="get_object"):
    arguments = {"get_object": {"path": directory, "mrid": uuid(0)[1:]},
                 "summary": {"path": directory},
                 "list_model_sets": {"root": directory}}[tool]
    return server.request(ident, "tools/call", {"name": tool, "arguments": arguments}, timeout=1800)


def status(pid, key):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no " + key)


def answers_under(binary, directory, nofile):
    server = Server(["prlimit", f"--nofile={nofile}:{nofile}", "--", binary, "--dir", directory])
    try:
        server.initialize("many_files_costs")
        reply = server.request(1, "tools/call", {"name": "summary", "arguments": {"path": "."}}, timeout=1800)
        return not failed(reply)
    except RuntimeError:
        return False
    finally:
        server.close()


def least_nofile(binary, directory):
    lo, hi = 4, 64
    if not answers_under(binary, directory, hi):
        return None
    while lo < hi:
        mid = (lo + hi) // 2
        if answers_under(binary, directory, mid):
            hi = mid
        else:
            lo = mid + 1
    return lo


def cached_server(binary, directory, tool="get_object"):
    """A server whose first call has read and cached the set."""
    server = Server([binary, "--dir", directory])
    server.initialize("many_files_costs")
    reply = get_object(server, 1, directory, tool)
    if failed(reply):
        raise RuntimeError(str(reply)[:300])
    return server


def cached_calls(binary, directory, tool):
    """System call counts of one call on a cached set."""
    server = cached_server(binary, directory, tool)
    with tempfile.NamedTemporaryFile(suffix=".strace") as out:
        tracer = subprocess.Popen(["strace", "-f", "-c", "-e", f"trace={TRACED}", "-o", out.name,
                                   "-p", str(server.proc.pid)], stderr=subprocess.DEVNULL)
        time.sleep(0.5)  # attached to every thread
        start = time.monotonic()
        reply = get_object(server, 2, directory, tool)
        wall = time.monotonic() - start
        tracer.send_signal(signal.SIGINT)
        tracer.wait()
        server.close()
        counts = {}
        for line in open(out.name):
            parts = line.split()
            if len(parts) >= 5 and parts[-1] in TRACED.split(","):
                counts[parts[-1]] = int(parts[3])
    return counts, wall


def memory(binary, directory):
    server = cached_server(binary, directory)
    peak, resident = status(server.proc.pid, "VmHWM"), status(server.proc.pid, "VmRSS")
    server.close()
    return peak, resident


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--sizes", nargs="+", type=int, default=[1000, 5000, 20000])
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--root", default="/tmp/wren-many-files")
    p.add_argument("--skip", default="")
    p.add_argument("--tool", default="get_object", choices=["get_object", "summary", "list_model_sets"])
    a = p.parse_args()
    skip = set(a.skip.split(",")) if a.skip else set()
    for n in a.sizes:
        many = set_dir(a.root, n, False)
        one = one_file_set(a.root, n)
        for s in a.servers:
            line = [f"{n:6d} files {s}:"]
            if "nofile" not in skip:
                line.append(f"nofile {least_nofile(s, many)} (one file: {least_nofile(s, one)})")
            if "calls" not in skip:
                counts, wall = cached_calls(s, many, a.tool)
                line.append(f"cached {a.tool} " + " ".join(f"{k} {counts.get(k, 0)}" for k in TRACED.split(","))
                            + f" ({wall * 1e3:.0f} ms traced)")
            if "memory" not in skip:
                runs_many = [memory(s, many) for _ in range(a.runs)]
                runs_one = [memory(s, one) for _ in range(a.runs)]
                pk = statistics.median(r[0] for r in runs_many)
                rs = statistics.median(r[1] for r in runs_many)
                pk1 = statistics.median(r[0] for r in runs_one)
                rs1 = statistics.median(r[1] for r in runs_one)
                line.append(f"peak {pk / 2**20:.0f} MiB (one file {pk1 / 2**20:.0f}), resident {rs / 2**20:.0f} MiB "
                            f"(one file {rs1 / 2**20:.0f}); per file beyond one file: peak {(pk - pk1) / n / 1024:.1f} KiB, "
                            f"resident {(rs - rs1) / n / 1024:.1f} KiB")
            print("  ".join(line))
            sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
