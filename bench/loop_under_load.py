#!/usr/bin/env python3
"""The built server under a client that does not wait: ping latency while a
long query runs, storms of cancellations among waiting requests, and the
memory held while millions of requests pile up behind a long call.

The long call is a five-way cross product over the tiny example set, ended by
GRIDWREN_SPARQL_TIME_BUDGET. The client writes and reads on separate threads,
as a real one does; the server's resident set is sampled every 50 ms.

Usage: loop_under_load.py <wrenserve> [scenario ...]
Scenarios: latency, storm-pings, storm-pings-behind-call,
storm-queued-behind-call, pile-pings, pile-queued
(default: all), each optionally with a count as name=count.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

SLOW_QUERY = "SELECT (COUNT(*) AS ?n) WHERE { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l . ?m ?o ?p }"
TINY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "tiny", "Tiny_EQ.xml")


def slow_call(i):
    call = {"jsonrpc": "2.0", "id": i, "method": "tools/call",
            "params": {"name": "sparql", "arguments": {"path": "set", "query": SLOW_QUERY}}}
    return json.dumps(call) + "\n"


def ping(i):
    return '{"jsonrpc":"2.0","id":%d,"method":"ping"}\n' % i


def prompts(i):
    return '{"jsonrpc":"2.0","id":%d,"method":"prompts/list"}\n' % i


def cancel(i):
    return '{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":%d}}\n' % i


class Server:
    def __init__(self, exe, workspace, budget):
        env = dict(os.environ, GRIDWREN_SPARQL_TIME_BUDGET=str(budget))
        self.p = subprocess.Popen([exe, "--dir", workspace], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  env=env, bufsize=0)
        self.answers = []  # arrival time of each answer line
        self.peak_kb = 0
        self.reader = threading.Thread(target=self._read)
        self.reader.start()
        time.sleep(0.2)
        self.base_kb = self.rss_kb()

    def _read(self):
        rest = b""
        while True:
            data = self.p.stdout.read(1 << 16)
            if not data:
                return
            now = time.time()
            rest += data
            count = rest.count(b"\n")
            rest = rest[rest.rfind(b"\n") + 1:] if count else rest
            self.answers.extend([now] * count)

    def rss_kb(self):
        try:
            with open("/proc/%d/status" % self.p.pid) as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return 0

    def sample(self):
        self.peak_kb = max(self.peak_kb, self.rss_kb())

    def write(self, text):
        self.p.stdin.write(text.encode())

    def finish(self):
        self.p.stdin.close()
        while self.p.poll() is None:
            self.sample()
            time.sleep(0.05)
        self.reader.join()
        return self.p.returncode


def latency(exe, ws, _):
    s = Server(exe, ws, 3)
    s.write(slow_call(1))
    time.sleep(0.3)
    sent = time.time()
    s.write(ping(2))
    while not s.answers:
        time.sleep(0.001)
    first = s.answers[0] - sent
    s.finish()
    return "ping sent 0.3 s into a 3 s query answered after %.3f s" % first


def storm(exe, ws, n, make, call_seconds):
    """n requests, then n cancellations of ids none of them has; with a call
    running, the requests wait behind it (those that may wait)."""
    s = Server(exe, ws, call_seconds or 3)
    start = time.time()
    if call_seconds:
        s.write(slow_call(2 * n + 2))
        time.sleep(0.3)
    text = "".join(make(i) for i in range(1, n + 1)) + "".join(cancel(i) for i in range(n + 1, 2 * n + 1))
    read_after = []

    def writer():
        s.write(text)
        read_after.append(time.time() - start)

    w = threading.Thread(target=writer)
    w.start()
    want = n + (1 if call_seconds else 0)
    while len(s.answers) < want:
        s.sample()
        time.sleep(0.01)
    w.join()
    last = s.answers[-1] - start
    s.finish()
    return "%d %s then %d cancellations of unknown ids%s: input read after %.2f s, last answer after %.2f s" % (
        n, make(0).split('"method":"')[1].split('"')[0], n,
        " behind a call of up to %d s" % call_seconds if call_seconds else "", read_after[0], last)


def pile(exe, ws, n, make):
    s = Server(exe, ws, 20)
    s.write(slow_call(1))
    time.sleep(0.3)
    start = time.time()

    def writer():
        for first in range(2, n + 2, 1000):
            s.write("".join(make(i) for i in range(first, min(first + 1000, n + 2))))

    w = threading.Thread(target=writer)
    w.start()
    while w.is_alive():
        s.sample()
        time.sleep(0.05)
    w.join()
    status = s.finish()
    return ("%d requests behind a call of up to 20 s: %d answers, last after %.1f s, resident %d MB at start, peak +%d MB, "
            "exit %d" % (n, len(s.answers), s.answers[-1] - start, s.base_kb // 1024,
                         (s.peak_kb - s.base_kb) // 1024, status))


SCENARIOS = {
    "latency": (latency, 0),
    "storm-pings": (lambda e, w, n: storm(e, w, n, ping, 0), 10000),
    "storm-pings-behind-call": (lambda e, w, n: storm(e, w, n, ping, 20), 10000),
    "storm-queued-behind-call": (lambda e, w, n: storm(e, w, n, prompts, 20), 4000),
    "pile-pings": (lambda e, w, n: pile(e, w, n, ping), 5000000),
    "pile-queued": (lambda e, w, n: pile(e, w, n, prompts), 5000000),
}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    exe = sys.argv[1]
    chosen = sys.argv[2:] or list(SCENARIOS)
    ws = tempfile.mkdtemp(prefix="loop_under_load_")
    try:
        os.makedirs(os.path.join(ws, "set"))
        shutil.copy(TINY, os.path.join(ws, "set"))
        for spec in chosen:
            name, _, count = spec.partition("=")
            run, default = SCENARIOS[name]
            print("%-14s %s" % (name, run(exe, ws, int(count) if count else default)), flush=True)
    finally:
        shutil.rmtree(ws)


if __name__ == "__main__":
    main()
