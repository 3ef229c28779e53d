#!/usr/bin/env python3
"""Runs the server under a range of address-space limits and sends it, in
order, an optional summary, a validate with common and quality checks, then a
ping and a summary: every run must answer each request (a result, or the
"ran out of memory" error) and must never end by a signal.

    validate_memory_sweep.py SERVER MODEL_SET_DIR --from MB --to MB [--step MB]
                             [--repeat N] [--summary-first]

Prints one line per run and a tally; exits 1 when any run crashed or hung.
"""

import argparse
import signal
import subprocess
import sys
import time

from server_io import Server


def request(rid, method, params=None):
    msg = {"jsonrpc": "2.0", "id": rid, "method": method}
    if params is not None:
        msg["params"] = params
    return msg


def tool(rid, name, arguments):
    return request(rid, "tools/call", {"name": name, "arguments": arguments})


def one_run(server, model_dir, limit_mb, summary_first, timeout):
    cmd = ["prlimit", f"--as={limit_mb << 20}", server, "--dir", model_dir]
    process = Server(cmd)
    proc = process.proc
    requests = []
    if summary_first:
        requests.append(("summary", tool(1, "summary", {"path": "."})))
    requests.append(("validate", tool(2, "validate", {"path": ".", "common": True, "quality": True})))
    requests.append(("ping", request(3, "ping")))
    requests.append(("summary", tool(4, "summary", {"path": "."})))
    outcome = []
    deadline = time.monotonic() + timeout
    try:
        for name, msg in requests:
            process.send(msg)
            reply = process.next_answer(deadline - time.monotonic())
            if reply is None:
                break
            if "error" in reply:
                outcome.append(f"{name}:error")
            elif reply["result"].get("isError"):
                text = reply["result"]["content"][0]["text"]
                outcome.append(f"{name}:oom" if "ran out of memory" in text else f"{name}:err")
            else:
                outcome.append(f"{name}:ok")
    except BrokenPipeError:
        pass
    try:
        proc.stdin.close()
    except BrokenPipeError:
        pass
    try:
        code = proc.wait(timeout=max(1.0, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return outcome, "hung"
    if code < 0:
        return outcome, f"killed by {signal.Signals(-code).name}"
    if len(outcome) != len(requests):
        return outcome, f"ended ({code}) before answering"
    return outcome, "ok"


def main():
    p = argparse.ArgumentParser()
    p.add_argument("server")
    p.add_argument("model_dir")
    p.add_argument("--from", dest="lo", type=int, required=True)
    p.add_argument("--to", dest="hi", type=int, required=True)
    p.add_argument("--step", type=int, default=16)
    p.add_argument("--repeat", type=int, default=1)
    p.add_argument("--summary-first", action="store_true")
    p.add_argument("--timeout", type=float, default=120)
    a = p.parse_args()
    bad = 0
    runs = 0
    for _ in range(a.repeat):
        for mb in range(a.lo, a.hi + 1, a.step):
            outcome, end = one_run(a.server, a.model_dir, mb, a.summary_first, a.timeout)
            runs += 1
            if end != "ok":
                bad += 1
            print(f"{mb:6d} MB  {' '.join(outcome):60s} {end}", flush=True)
    print(f"{runs} runs, {bad} crashed or hung")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
