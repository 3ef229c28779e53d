#!/usr/bin/env python3
"""The server process end to end: a cold validate (common and quality) of a
model set is sent, then after t ms a notifications/cancelled for it and at
once a tools/list. Answers keep arrival order (only ping is answered on
arrival), so the tools/list answer comes when the server is free again.
Prints, per t, the time from sending the cancellation to that answer, and
checks that the validate is never answered.

    cancel_e2e.py SERVER MODEL_SET_DIR [--every MS] [--until MS]
"""

import argparse
import json
import os
import select
import subprocess
import sys
import time


def send(proc, msg):
    proc.stdin.write((json.dumps(msg) + "\n").encode())
    proc.stdin.flush()


def read_answers(proc, until_id, timeout):
    """Lines until the answer with id until_id; returns them all, or None on timeout."""
    answers = []
    buf = b""
    deadline = time.monotonic() + timeout
    while True:
        while b"\n" in buf:
            line, buf = buf.split(b"\n", 1)
            reply = json.loads(line)
            answers.append(reply)
            if reply.get("id") == until_id:
                return answers
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        ready, _, _ = select.select([proc.stdout], [], [], left)
        if not ready:
            return None
        chunk = os.read(proc.stdout.fileno(), 1 << 20)
        if not chunk:
            return None
        buf += chunk


def main():
    p = argparse.ArgumentParser()
    p.add_argument("server")
    p.add_argument("model_dir")
    p.add_argument("--every", type=float, default=100)
    p.add_argument("--until", type=float, default=1500)
    a = p.parse_args()
    worst = 0.0
    answered = 0
    t = 0.0
    while t <= a.until:
        proc = subprocess.Popen([a.server, "--dir", a.model_dir], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        send(proc, {"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                    "params": {"name": "validate", "arguments": {"path": ".", "common": True, "quality": True}}})
        time.sleep(t / 1000)
        if select.select([proc.stdout], [], [], 0)[0]:
            # The validate has answered already: past the end of the run.
            print(f"cancel at {t:7.0f} ms: the validate had ended", flush=True)
            proc.stdin.close()
            proc.wait()
            break
        sent = time.monotonic()
        send(proc, {"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 1}})
        send(proc, {"jsonrpc": "2.0", "id": 2, "method": "tools/list"})
        answers = read_answers(proc, 2, 120)
        took = (time.monotonic() - sent) * 1000
        validate_answered = answers is None or any(r.get("id") == 1 for r in answers)
        answered += validate_answered
        worst = max(worst, took)
        print(f"cancel at {t:7.0f} ms: free {took:7.1f} ms after the cancel"
              f"{'  VALIDATE ANSWERED' if validate_answered else ''}", flush=True)
        proc.stdin.close()
        proc.wait()
        t += a.every
    print(f"max {worst:.1f} ms; validate answered though cancelled: {answered}")
    return 1 if answered else 0


if __name__ == "__main__":
    sys.exit(main())
