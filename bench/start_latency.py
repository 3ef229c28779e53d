#!/usr/bin/env python3
"""How long a new server process takes from its start to the answer to
`initialize`, beside a trivial C program that starts, reads one line and
writes it back (the floor: process creation, the dynamic loader, the pipes).
With --first-use, the same fresh processes then time their first
`describe_class` (which builds the type registry from the compiled-in
vocabularies) and their first `validate` of the tiny example model set (which
reads the compiled-in shape tables). Programs alternate, run by run, so a
change in the machine's load falls on all of them alike.

Beside the wall-clock times, the CPU time of each whole process (to its
exit), which a loaded machine inflates less.

Each answer is checked before any time counts: the C program must echo the
line, a server must answer `initialize` with its server name, and the first
uses must not fail.

Usage: start_latency.py SERVER [SERVER ...] [--runs N] [--first-use]
"""
import argparse
import json
import os
import resource
import statistics
import subprocess
import sys
import tempfile
import time

from server_io import Server, failed

ECHO_C = r"""
#include <stdio.h>
int main(void) {
  char line[4096];
  if (!fgets(line, sizeof line, stdin)) return 1;
  fputs(line, stdout);
  fflush(stdout);
  return 0;
}
"""

INITIALIZE = {"jsonrpc": "2.0", "id": 0, "method": "initialize",
              "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                         "clientInfo": {"name": "start_latency", "version": "1"}}}

TINY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "tiny")


def build_echo(directory):
    source = os.path.join(directory, "echo_line.c")
    exe = os.path.join(directory, "echo_line")
    with open(source, "w") as f:
        f.write(ECHO_C)
    subprocess.run(["cc", "-O2", "-o", exe, source], check=True)
    return exe


def time_echo(exe):
    line = (json.dumps(INITIALIZE) + "\n").encode()
    start = time.perf_counter()
    proc = subprocess.Popen([exe], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    proc.stdin.write(line)
    proc.stdin.flush()
    got = proc.stdout.readline()
    elapsed = time.perf_counter() - start
    proc.stdin.close()
    proc.wait()
    if got != line:
        raise RuntimeError("the C program did not echo its line")
    return {"initialize": elapsed}


def time_server(exe, first_use):
    times = {}
    start = time.perf_counter()
    server = Server([exe, "--dir", TINY])
    reply = server.initialize("start_latency")
    times["initialize"] = time.perf_counter() - start
    if reply.get("result", {}).get("serverInfo", {}).get("name") is None:
        raise RuntimeError(f"{exe}: no server name in the initialize answer")
    server.send({"jsonrpc": "2.0", "method": "notifications/initialized"})
    if first_use:
        calls = [("describe_class", {"class": "ACLineSegment"}),
                 ("validate", {"path": ".", "limit": 1})]
        for ident, (name, arguments) in enumerate(calls, start=1):
            start = time.perf_counter()
            reply = server.request(ident, "tools/call", {"name": name, "arguments": arguments}, timeout=60)
            times[name] = time.perf_counter() - start
            if failed(reply):
                raise RuntimeError(f"{exe}: {name} failed: {reply}")
    server.close(timeout=60)
    return times


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def with_cpu(run):
    """The times of one run, and the CPU time of its process, which has ended."""
    before = children_cpu()
    times = run()
    times["cpu"] = children_cpu() - before
    return times


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--runs", type=int, default=101)
    p.add_argument("--first-use", action="store_true")
    a = p.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        echo = build_echo(tmp)
        programs = [("C echo", lambda: time_echo(echo))]
        programs += [(s, lambda s=s: time_server(s, a.first_use)) for s in a.servers]
        results = {name: {} for name, _ in programs}
        for name, run in programs:  # once unmeasured: page cache and lazy set-up out of the figures
            run()
        for _ in range(a.runs):
            for name, run in programs:
                for what, t in with_cpu(run).items():
                    results[name].setdefault(what, []).append(t)
    width = max(len(name) for name in results)
    for name, by_what in results.items():
        parts = []
        for what, ts in by_what.items():
            ts = sorted(ts)
            parts.append(f"{what} median {statistics.median(ts) * 1000:7.2f} ms "
                         f"(p10 {ts[len(ts) // 10] * 1000:.2f}, p90 {ts[len(ts) * 9 // 10] * 1000:.2f})")
        print(f"{name:<{width}}  " + "; ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
