#!/usr/bin/env python3
"""Builds side by side on the faults a client meets in the message loop and
the cache: what each does, and how long the client waits.

- ping-behind-large: a long query runs; two 3 MB requests and a third call
  wait behind it; then cancellations of the third call and of the query,
  and a ping. Time to the pong, and whether the query stopped.
- storm: 5,000 calls that would each run for minutes, their 5,000
  cancellations, then a ping and a prompts/list. Time to each answer.
- cancel-ids: a long query under id A, a cancellation naming B; whether the
  query stopped (it must only when A and B are the same JSON value).
- lines: a line that is not UTF-8, a request without a method, a batch, each
  followed by a prompts/list: the answers, and whether the server lived.
- cache: a model file rewritten with another name under its old time stamp
  (as cp -p leaves it): the name the next call shows.
- unheld-id: under a 96 MiB address space, a 200 MiB call whose id comes
  after its long member (as SDKs write it), then a ping: the id the
  answer carries, and the time to it.
- unheld-kinds: under a 96 MiB address space, 200 MiB lines of each kind:
  a notification, the client's response (id "r1"), a request (id "call-1"),
  then a ping: the answers, in order, and the time to the pong.
- low-memory-batch: the issue's shape: four MicroGrid tool calls, then a
  2,000,000-byte line holding a JSON array of pings, then six pings, each
  line sent once the one before is answered, under a range of address-space
  limits (--limits FROM:TO:STEP in KiB): per build, the runs by answers seen
  and exit status. Without the shared data it is skipped.

Usage: loop_faults.py <wrenserve> [<wrenserve> ...] [--wait SECONDS] [--limits FROM:TO:STEP]
"""
import argparse
import json
import os
import shutil
import sys
import tempfile
import threading
import time

from server_io import Server

TINY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "tiny", "Tiny_EQ.xml")
SLOW_QUERY = "SELECT (COUNT(*) AS ?n) WHERE { ?a ?b ?c . ?d ?e ?f . ?g ?h ?i . ?j ?k ?l . ?m ?o ?p }"


def slow_call(ident):
    return ('{"jsonrpc":"2.0","id":%s,"method":"tools/call","params":{"name":"sparql","arguments":'
            '{"path":"set","query":"%s"}}}\n' % (ident, SLOW_QUERY))


def cancel(ident):
    return '{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":%s}}\n' % ident


def start(binary, root, budget="600"):
    env = dict(os.environ, GRIDWREN_SPARQL_TIME_BUDGET=budget)
    return Server([binary, "--dir", root], env=env)


def write_raw(server, text):
    """Writes on a thread of its own: a server that stops reading must not
    block the measurement."""
    def run():
        try:
            server.proc.stdin.write(text.encode() if isinstance(text, str) else text)
            server.proc.stdin.flush()
        except (BrokenPipeError, ValueError):
            pass
    t = threading.Thread(target=run, daemon=True)
    t.start()
    return t


def ping_behind_large(binary, root, wait):
    server = start(binary, root)
    write_raw(server, slow_call(1)).join()
    time.sleep(0.5)
    pad = "x" * 3_000_000
    text = "".join('{"jsonrpc":"2.0","id":%d,"method":"prompts/list","params":{"pad":"%s"}}\n' % (i, pad)
                   for i in (2, 3))
    text += slow_call(4) + cancel(4) + cancel(1) + '{"jsonrpc":"2.0","id":5,"method":"ping"}\n'
    sent = time.monotonic()
    write_raw(server, text)
    got = server.answers_until(5, wait)
    took = time.monotonic() - sent
    rest = server.answers_until(3, wait) if got is not None else None
    ids = [a.get("id") for a in (got or []) + (rest or [])]
    server.proc.kill()
    return (f"pong after {took:6.3f} s" if got is not None else f"no pong within {wait} s") + \
        f"; answered ids {ids}"


def storm(binary, root, wait, count=5000):
    server = start(binary, root)
    text = "".join(slow_call(i) for i in range(1, count + 1))
    text += "".join(cancel(i) for i in range(count, 0, -1))
    text += '{"jsonrpc":"2.0","id":%d,"method":"ping"}\n' % (count + 1)
    text += '{"jsonrpc":"2.0","id":%d,"method":"prompts/list"}\n' % (count + 2)
    sent = time.monotonic()
    write_raw(server, text)
    pong = server.answers_until(count + 1, wait)
    t_pong = time.monotonic() - sent
    last = server.answers_until(count + 2, wait) if pong is not None else None
    t_last = time.monotonic() - sent
    server.proc.kill()
    if pong is None:
        return f"no pong within {wait} s"
    calls = [a["id"] for a in pong + (last or []) if a.get("id", 0) <= count]
    return (f"pong after {t_pong:6.3f} s, prompts/list after " +
            (f"{t_last:6.3f} s" if last is not None else f"> {wait} s") + f"; calls answered: {len(calls)}")


def cancel_ids(binary, root, wait):
    rows = [("-1", "18446744073709551615"), ("9223372036854775808", "-9223372036854775808"),
            ("9007199254740993", "9007199254740992"), ("-1", "-1.0")]
    out = []
    for running, cancelled in rows:
        server = start(binary, root, budget="2")
        write_raw(server, slow_call(running)).join()
        time.sleep(0.5)
        write_raw(server, cancel(cancelled) + '{"jsonrpc":"2.0","id":"after","method":"prompts/list"}\n').join()
        got = server.answers_until("after", wait) or []
        stopped = not any(a.get("id") != "after" for a in got)
        out.append(f"{running} by {cancelled}: {'stopped' if stopped else 'ran on'}")
        server.proc.kill()
    return "; ".join(out)


def lines(binary, root, wait):
    cases = [("not UTF-8", b'{"id":1,"method":"p\xc3\x28"}'), ("no method", b'{"id":2}'),
             ("batch", b'[{"id":3,"method":"ping"}]')]
    out = []
    for name, line in cases:
        server = start(binary, root)
        write_raw(server, line + b'\n{"jsonrpc":"2.0","id":"after","method":"prompts/list"}\n').join()
        got = server.answers_until("after", wait)
        if got is None:
            out.append(f"{name}: no answer, server {'ended' if server.ended else 'silent'}")
        else:
            first = got[0]
            err = first.get("error")
            out.append(f"{name}: " + (f"{err['code']} {err['message']!r}, then answered" if err else "answered"))
        server.proc.kill()
    return "\n    ".join(out)


def cache(binary, root, wait):
    path = os.path.join(root, "set", "Tiny_EQ.xml")
    server = start(binary, root)
    args = {"path": "set",
            "query": 'SELECT (COUNT(*) AS ?n) WHERE { ?s cim:IdentifiedObject.name ?n FILTER(STRSTARTS(?n, "0")) }'}
    first = server.request(1, "tools/call", {"name": "sparql", "arguments": args}, wait)
    stat = os.stat(path)
    with open(path, "rb") as f:
        data = f.read()
    time.sleep(0.05)
    # Every name gets a leading "0".
    data = data.replace(b"<cim:IdentifiedObject.name>", b"<cim:IdentifiedObject.name>0")
    with open(path + ".new", "wb") as f:
        f.write(data)
    os.utime(path + ".new", ns=(stat.st_atime_ns, stat.st_mtime_ns))
    os.replace(path + ".new", path)
    second = server.request(2, "tools/call", {"name": "sparql", "arguments": args}, wait)
    server.close()
    shutil.copy(TINY, path)

    def text(reply):
        return " | ".join(line.strip() for line in reply["result"]["content"][0]["text"].splitlines() if line.strip())
    return f"names starting with 0 before: {text(first)!r}; after the copy: {text(second)!r}"


def unheld_id(binary, root, wait):
    server = Server(["prlimit", "--as=%d" % (96 << 20), binary, "--dir", root])
    pad = "a" * (200 << 20)
    text = ('{"method":"tools/call","params":{"name":"find_objects","arguments":{"text":"%s"}},'
            '"jsonrpc":"2.0","id":"call-1"}\n{"jsonrpc":"2.0","id":2,"method":"ping"}\n' % pad)
    sent = time.monotonic()
    write_raw(server, text)
    got = server.answers_until(2, wait)
    took = time.monotonic() - sent
    server.proc.kill()
    if got is None:
        return f"no pong within {wait} s"
    first = got[0]
    return f"answered id {first.get('id')!r} ({first.get('error', {}).get('code')}), pong after {took:6.3f} s"


def unheld_kinds(binary, root, wait):
    server = Server(["prlimit", "--as=%d" % (96 << 20), binary, "--dir", root])
    pad = "a" * (200 << 20)
    text = ('{"jsonrpc":"2.0","method":"notifications/progress","params":{"message":"%s"}}\n'
            '{"jsonrpc":"2.0","result":{"content":"%s"},"id":"r1"}\n'
            '{"method":"tools/call","params":{"name":"find_objects","arguments":{"text":"%s"}},'
            '"jsonrpc":"2.0","id":"call-1"}\n{"jsonrpc":"2.0","id":2,"method":"ping"}\n' % (pad, pad, pad))
    sent = time.monotonic()
    write_raw(server, text)
    got = server.answers_until(2, wait)
    took = time.monotonic() - sent
    server.proc.kill()
    if got is None:
        return f"no pong within {wait} s"
    seen = ", ".join(f"{a.get('id')!r} ({a.get('error', {}).get('code', 'result')})" for a in got)
    return f"answers: {seen}; pong after {took:6.3f} s"


MODELS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "shared", "data", "models")
MICRO = "cgmes3-MicroGrid"


def low_memory_lines():
    calls = [("summary", {"path": MICRO}), ("find_objects", {"path": MICRO, "class": "ACLineSegment"}),
             ("describe_class", {"path": MICRO, "class": "ACLineSegment"}),
             ("find_objects", {"path": MICRO, "class": "Terminal", "limit": 5})]
    out = ['{"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}}']
    out += [json.dumps({"jsonrpc": "2.0", "id": i, "method": "tools/call", "params": {"name": n, "arguments": a}})
            for i, (n, a) in enumerate(calls, 1)]
    items, size, k = [], 2, 1000
    while True:
        item = '{"jsonrpc":"2.0","id":%d,"method":"ping"}' % k
        if size + len(item) + 1 > 2_000_000 - 20:
            break
        items.append(item)
        size += len(item) + 1
        k += 1
    batch = "[" + ",".join(items) + "]"
    out.append(batch[:-1] + " " * (2_000_000 - len(batch)) + "]")
    out += ['{"jsonrpc":"2.0","id":%d,"method":"ping"}' % i for i in range(5, 11)]
    return out


def low_memory_run(binary, kib, lines, wait):
    server = Server(["prlimit", "--as=%d" % (kib << 10), binary, "--dir", os.path.abspath(MODELS)])
    answers = 0
    for line in lines:
        write_raw(server, line + "\n").join()
        if server.next_answer(wait) is None:
            break
        answers += 1
    try:
        server.proc.stdin.close()
    except BrokenPipeError:
        pass
    status = server.proc.wait(wait)
    return answers, status


def low_memory_batch(binary, root, wait, limits):
    if not os.path.isdir(os.path.join(MODELS, MICRO)):
        return "skipped: no shared data"
    lines = low_memory_lines()
    tally = {}
    for kib in range(*limits):
        answers, status = low_memory_run(binary, kib, lines, wait)
        tally[(answers, status)] = tally.get((answers, status), 0) + 1
    return "; ".join(f"{n} run(s): {a} of {len(lines)} answers, exit {s}" for (a, s), n in sorted(tally.items()))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--wait", type=float, default=60)
    p.add_argument("--limits", default="20480:30848:128", help="address-space limits in KiB, FROM:TO:STEP")
    a = p.parse_args()
    limits = tuple(int(x) for x in a.limits.split(":"))
    root = tempfile.mkdtemp(prefix="loop_faults_")
    os.makedirs(os.path.join(root, "set"))
    shutil.copy(TINY, os.path.join(root, "set", "Tiny_EQ.xml"))
    try:
        for name, case in [("ping-behind-large", ping_behind_large), ("storm", storm), ("cancel-ids", cancel_ids),
                           ("lines", lines), ("cache", cache), ("unheld-id", unheld_id),
                           ("unheld-kinds", unheld_kinds),
                           ("low-memory-batch", lambda b, r, w: low_memory_batch(b, r, w, limits))]:
            print(name)
            for binary in a.servers:
                print(f"  {binary}:\n    {case(binary, root, a.wait)}", flush=True)
    finally:
        shutil.rmtree(root)
    return 0


if __name__ == "__main__":
    sys.exit(main())
