#!/usr/bin/env python3
"""How long a server takes to exit once its input ends, with a model set
opened (and, with --full, its SPARQL graph built and a validate run cached),
beside the time of a new process's `summary` of the same set. Builds
alternate, run by run.

Usage: exit_after_input.py MODEL_SET_DIR SERVER [SERVER ...] [--runs N] [--full]
"""
import argparse
import statistics
import sys
import time

from server_io import Server


def one_run(server_path, model_dir, full):
    server = Server([server_path, "--dir", model_dir])
    start = time.monotonic()
    server.request(1, "tools/call", {"name": "summary", "arguments": {"path": "."}})
    summary = time.monotonic() - start
    if full:
        server.request(2, "tools/call", {"name": "sparql", "arguments": {"path": ".", "query": "ASK { ?s ?p ?o }"}})
        server.request(3, "tools/call", {"name": "validate",
                                         "arguments": {"path": ".", "common": True, "quality": True, "limit": 1}})
    ended = time.monotonic()
    server.proc.stdin.close()
    server.proc.wait()
    return summary, time.monotonic() - ended


def main():
    p = argparse.ArgumentParser()
    p.add_argument("model_dir")
    p.add_argument("servers", nargs="+")
    p.add_argument("--runs", type=int, default=7)
    p.add_argument("--full", action="store_true")
    a = p.parse_args()
    results = {s: ([], []) for s in a.servers}
    for _ in range(a.runs):
        for s in a.servers:
            summary, leave = one_run(s, a.model_dir, a.full)
            results[s][0].append(summary)
            results[s][1].append(leave)
    for s, (summaries, leaves) in results.items():
        m_summary = statistics.median(summaries)
        m_leave = statistics.median(leaves)
        print(f"{s}: new-process summary {m_summary * 1000:7.1f} ms, end of input to exit {m_leave * 1000:7.1f} ms "
              f"({100 * m_leave / m_summary:5.1f} % of the summary; max {max(leaves) * 1000:.1f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
