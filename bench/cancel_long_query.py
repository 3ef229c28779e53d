#!/usr/bin/env python3
"""A cancel while a long query text is still being read: a sparql call whose
query holds one 40 MB IRI, literal or comment (or 40 prefixes of 1 MB IRIs)
is sent, then after t ms a notifications/cancelled for it and at once a
tools/list. Prints, per shape and t, the time from the cancellation to the
tools/list answer (the server is free again), for each server given.

    cancel_long_query.py MODEL_SET_DIR SERVER [SERVER...] [--at MS,...] [--mb N]
"""

import argparse
import sys
import time

from server_io import Server


def shapes(mb):
    n = mb * 1000 * 1000
    yield "iri", "SELECT * WHERE { ?s ?p <http://x/" + "a" * n + "> }"
    yield "literal", 'SELECT * WHERE { ?s ?p "' + "a" * n + '" }'
    yield "comment", "SELECT * WHERE { ?s ?p ?o } #" + "a" * n
    prefixes = "".join(f"PREFIX p{i}: <http://x/{'a' * 1000000}>\n" for i in range(mb))
    yield "prefixes", prefixes + "SELECT * WHERE { ?s ?p ?o } LIMIT 1"


def free_after(server_bin, model_dir, query, at_ms):
    server = Server([server_bin, "--dir", model_dir])
    server.initialize("cancel_long_query")
    server.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                 "params": {"name": "sparql", "arguments": {"path": ".", "query": query}}})
    time.sleep(at_ms / 1000)
    sent = time.monotonic()
    server.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 1}})
    server.send({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})
    answers = server.answers_until(2, 120)
    took = (time.monotonic() - sent) * 1000
    answered = answers is None or any(r.get("id") == 1 for r in answers)
    server.close()
    return took, answered


def main():
    p = argparse.ArgumentParser()
    p.add_argument("model_dir")
    p.add_argument("servers", nargs="+")
    p.add_argument("--at", default="50,200,400")
    p.add_argument("--mb", type=int, default=40)
    a = p.parse_args()
    ats = [float(x) for x in a.at.split(",")]
    print(f"{'shape':10} {'cancel at':>9}  " + "  ".join(f"{s[-24:]:>24}" for s in a.servers))
    for name, query in shapes(a.mb):
        for at in ats:
            cells = []
            for server_bin in a.servers:
                took, answered = free_after(server_bin, a.model_dir, query, at)
                cells.append(f"{took:8.0f} ms{' (answered)' if answered else '':>13}")
            print(f"{name:10} {at:7.0f}ms  " + "  ".join(f"{c:>24}" for c in cells), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
