#!/usr/bin/env python3
"""Queries that are costly to prepare rather than to run, sent to the server
under a time budget: a path of N steps, the same chain written as N triples
(with --filtered, each triple followed by a FILTER), a VALUES header of N
variables, and a triple that matches nothing (the answer costs nothing to
make) followed by N OPTIONALs, each on its subject (--optionals), or sharing
no variable with it (--lone). Prints, per query, the wall time to its
answer, the server's CPU time spent on it and the answer's first line; with
--cancel-at, sends a cancellation that many seconds in and a tools/list
behind it, and prints how long after the cancellation the server was free.

    prepare_costs.py SERVER MODEL_SET_DIR --budget 1 [--cancel-at 1]
        [--steps 8000] [--filtered 8000] [--values 20000,40000,100000]
        [--optionals 4000] [--lone 4000]
"""

import argparse
import os
import sys
import time

from server_io import Server

STEP = "cim:Terminal.ConductingEquipment"
NOTHING = "cim:Terminal.NoSuchProperty"


def path_query(n):
    return "SELECT * WHERE { ?a " + "/".join([STEP] * n) + " ?b }"


def chain_query(n):
    triples = " . ".join(f"?v{i} {STEP} ?v{i + 1}" for i in range(n))
    return "SELECT * WHERE { " + triples + " }"


def filtered_chain_query(n):
    triples = " ".join(f"?v{i} {STEP} ?v{i + 1} FILTER(?v{i + 1} != ?v0)" for i in range(n))
    return "SELECT * WHERE { " + triples + " }"


def optionals_query(n):
    parts = " ".join(f"OPTIONAL {{ ?v0 {STEP} ?v{i + 1} }}" for i in range(1, n + 1))
    return f"SELECT * WHERE {{ ?v0 {NOTHING} ?v1 {parts} }}"


def lone_query(n):
    parts = " ".join(f"OPTIONAL {{ ?a{i} {STEP} ?b{i} }}" for i in range(n))
    return f"SELECT * WHERE {{ ?v0 {NOTHING} ?v1 {parts} }}"


def values_query(n):
    names = " ".join(f"?x{i}" for i in range(n))
    return "SELECT * WHERE { VALUES (" + names + ") { } }"


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("server")
    p.add_argument("model_dir")
    p.add_argument("--budget", type=float, default=1)
    p.add_argument("--cancel-at", type=float, default=0)
    p.add_argument("--steps", default="8000")
    p.add_argument("--filtered", default="")
    p.add_argument("--values", default="20000,40000,100000")
    p.add_argument("--optionals", default="")
    p.add_argument("--lone", default="")
    a = p.parse_args()
    env = dict(os.environ, GRIDWREN_SPARQL_TIME_BUDGET=str(a.budget))
    cases = [(f"path {n}", path_query(int(n))) for n in a.steps.split(",") if n]
    cases += [(f"chain {n}", chain_query(int(n))) for n in a.steps.split(",") if n]
    cases += [(f"filtered {n}", filtered_chain_query(int(n))) for n in a.filtered.split(",") if n]
    cases += [(f"values {n}", values_query(int(n))) for n in a.values.split(",") if n]
    cases += [(f"optionals {n}", optionals_query(int(n))) for n in a.optionals.split(",") if n]
    cases += [(f"lone {n}", lone_query(int(n))) for n in a.lone.split(",") if n]
    server = Server([a.server, "--dir", a.model_dir], env=env)
    server.initialize("prepare_costs")
    # The model set is opened before any case is timed.
    server.request(1, "tools/call", {"name": "sparql", "arguments": {"query": "ASK {}"}})
    ident = 10
    for name, query in cases:
        ident += 1
        cpu = cpu_seconds(server.proc.pid)
        sent = time.monotonic()
        server.send({"jsonrpc": "2.0", "id": ident, "method": "tools/call",
                     "params": {"name": "sparql", "arguments": {"query": query, "limit": 1}}})
        if a.cancel_at > 0:
            time.sleep(a.cancel_at)
            cancelled = time.monotonic()
            server.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": ident}})
            ident += 1
            reply = server.request(ident, "tools/list", {})
            free = time.monotonic() - cancelled
            answered = any(r.get("id") == ident - 1 for r in [reply])
            print(f"{name:14} cancel at {a.cancel_at:.1f} s: free {free:6.2f} s after it, "
                  f"cpu {cpu_seconds(server.proc.pid) - cpu:6.2f} s", flush=True)
            continue
        reply = server.answer(ident, 600)
        wall = time.monotonic() - sent
        text = reply["result"]["content"][0]["text"] if "result" in reply else str(reply.get("error"))
        print(f"{name:14} wall {wall:6.2f} s  cpu {cpu_seconds(server.proc.pid) - cpu:6.2f} s  "
              f"{text.splitlines()[0][:70] if text else ''}", flush=True)
    server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
