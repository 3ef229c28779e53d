#!/usr/bin/env python3
"""Queries that are costly to prepare rather than to run, sent to the server
under a time budget: a path of N steps, the same chain written as N triples
(with --filtered, each triple followed by a FILTER), a VALUES header of N
variables, a triple that matches nothing (the answer costs nothing to make)
followed by N OPTIONALs, each on its subject (--optionals), or sharing no
variable with it (--lone), a prologue of N prefixes (--prefixes), N BINDs
over a VALUES header of W variables (--wide W:N) and a VALUES table of N
rows (--table). Prints, per query, the wall time to its answer, the
server's CPU time spent on it and the answer's first line.

With --cancel-at, sends a cancellation that many seconds in and a
tools/list behind it, and prints how long after the cancellation the server
was free; with --cancel-cpu, the same once the server has spent that many
seconds of CPU on the call (a list: one call per moment), the query then
joined with a run that goes on until it is cancelled, so that the moment
always comes before its answer. Either way a cancelled call that was
answered is said so.

With --before, a second server (the build before) gets every case too,
alternating with the first, its figures printed beside them.

    prepare_costs.py SERVER MODEL_SET_DIR --budget 1 [--before SERVER]
        [--cancel-at 1 | --cancel-cpu 0.2,0.5] [--steps 8000] [--filtered 8000]
        [--values 20000,40000,100000] [--optionals 4000] [--lone 4000]
        [--prefixes 25000,100000] [--wide 200000:2000] [--table 500000]
"""

import argparse
import json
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


def prefixes_query(n):
    return "".join(f"PREFIX p{i}: <http://x/{i}#>\n" for i in range(n)) + "SELECT (COUNT(*) AS ?n) { ?s ?p ?o }"


def wide_query(w, n):
    header = " ".join(f"?x{i}" for i in range(w))
    binds = " ".join(f"BIND(1 AS ?b{i})" for i in range(n))
    return "SELECT * WHERE { VALUES (" + header + ") { (" + " 1" * w + " ) } " + binds + " }"


def table_query(n):
    rows = " ".join(f"<http://x/{i}>" for i in range(n))
    return "SELECT (COUNT(*) AS ?n) WHERE { VALUES ?x { " + rows + " } }"


# Five triples joined with nothing in common, no combination passing the
# filter: a run that gives no row and goes on until it is cancelled.
ENDLESS = (". ?end_s1 ?end_p1 ?end_o1 . ?end_s2 ?end_p2 ?end_o2 . ?end_s3 ?end_p3 ?end_o3 . "
           "?end_s4 ?end_p4 ?end_o4 . ?end_s5 ?end_p5 ?end_o5 FILTER(CONCAT(STR(?end_o1), STR(?end_o2), "
           "STR(?end_o3), STR(?end_o4), STR(?end_o5)) = \"never\") }")


def endless(query):
    return query[:query.rindex("}")] + ENDLESS


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def call(server, ident, query):
    server.send({"jsonrpc": "2.0", "id": ident, "method": "tools/call",
                 "params": {"name": "sparql", "arguments": {"query": query, "limit": 1}}})


def cancel_and_wait(server, ident):
    """Cancels the call, asks tools/list behind it; the seconds until that
    answer, and whether the call was answered."""
    cancelled = time.monotonic()
    server.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": ident}})
    server.send({"jsonrpc": "2.0", "id": ident + 1, "method": "tools/list"})
    got = server.answers_until(ident + 1, 600)
    if got is None:
        raise RuntimeError("no answer to tools/list")
    return time.monotonic() - cancelled, any(r.get("id") == ident for r in got)


def run_case(server, ident, query, a):
    pid = server.proc.pid
    cpu = cpu_seconds(pid)
    if a.cancel_cpu:
        out = []
        for moment in a.cancel_cpu:
            call(server, ident, endless(query))
            while cpu_seconds(pid) - cpu < moment:
                got = server.answers_until(ident, 0.005)
                if got is not None:
                    raise RuntimeError("the endless call was answered: " + json.dumps(got[-1])[-300:])
            spent = cpu_seconds(pid)
            free, answered = cancel_and_wait(server, ident)
            out.append(f"at {moment:.2f} s cpu: free {free:6.3f} s, cpu after {cpu_seconds(pid) - spent:6.3f} s"
                       + (" ANSWERED" if answered else ""))
            ident += 2
            cpu = cpu_seconds(pid)
        return "; ".join(out)
    sent = time.monotonic()
    call(server, ident, query)
    if a.cancel_at > 0:
        time.sleep(a.cancel_at)
        free, answered = cancel_and_wait(server, ident)
        return (f"cancel at {a.cancel_at:.1f} s: free {free:6.2f} s after it, "
                f"cpu {cpu_seconds(pid) - cpu:6.2f} s" + (" ANSWERED" if answered else ""))
    reply = server.answer(ident, 3600)
    wall = time.monotonic() - sent
    text = reply["result"]["content"][0]["text"] if "result" in reply else str(reply.get("error"))
    return (f"wall {wall:7.2f} s  cpu {cpu_seconds(pid) - cpu:7.2f} s  "
            f"{text.splitlines()[0][:50] if text else ''}")


def main():
    p = argparse.ArgumentParser()
    p.add_argument("server")
    p.add_argument("model_dir")
    p.add_argument("--before", default="")
    p.add_argument("--budget", type=float, default=1)
    p.add_argument("--cancel-at", type=float, default=0)
    p.add_argument("--cancel-cpu", default="")
    p.add_argument("--steps", default="8000")
    p.add_argument("--filtered", default="")
    p.add_argument("--values", default="20000,40000,100000")
    p.add_argument("--optionals", default="")
    p.add_argument("--lone", default="")
    p.add_argument("--prefixes", default="")
    p.add_argument("--wide", default="")
    p.add_argument("--table", default="")
    a = p.parse_args()
    a.cancel_cpu = [float(x) for x in a.cancel_cpu.split(",") if x]
    env = dict(os.environ, GRIDWREN_SPARQL_TIME_BUDGET=str(a.budget))
    cases = [(f"path {n}", path_query(int(n))) for n in a.steps.split(",") if n]
    cases += [(f"chain {n}", chain_query(int(n))) for n in a.steps.split(",") if n]
    cases += [(f"filtered {n}", filtered_chain_query(int(n))) for n in a.filtered.split(",") if n]
    cases += [(f"values {n}", values_query(int(n))) for n in a.values.split(",") if n]
    cases += [(f"optionals {n}", optionals_query(int(n))) for n in a.optionals.split(",") if n]
    cases += [(f"lone {n}", lone_query(int(n))) for n in a.lone.split(",") if n]
    cases += [(f"prefixes {n}", prefixes_query(int(n))) for n in a.prefixes.split(",") if n]
    for wn in a.wide.split(","):
        if wn:
            w, n = (int(x) for x in wn.split(":"))
            cases.append((f"wide {w}:{n}", wide_query(w, n)))
    cases += [(f"table {n}", table_query(int(n))) for n in a.table.split(",") if n]
    builds = [("after", a.server)] + ([("before", a.before)] if a.before else [])
    servers = []
    for label, path in builds:
        server = Server([path, "--dir", a.model_dir], env=env)
        server.initialize("prepare_costs")
        # The model set is opened before any case is timed.
        server.request(1, "tools/call", {"name": "sparql", "arguments": {"query": "ASK {}"}})
        servers.append((label, server))
    ident = 10
    for round_, (name, query) in enumerate(cases):
        # The builds take turns at going first.
        order = servers if round_ % 2 == 0 else servers[::-1]
        for label, server in order:
            ident += 100
            line = run_case(server, ident, query, a)
            print(f"{name:16} {label:6} {line}", flush=True)
    for _, server in servers:
        server.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
