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
import select
import sys
import time

from server_io import Server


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
        server = Server([a.server, "--dir", a.model_dir])
        server.send({"jsonrpc": "2.0", "id": 1, "method": "tools/call",
                     "params": {"name": "validate", "arguments": {"path": ".", "common": True, "quality": True}}})
        time.sleep(t / 1000)
        if select.select([server.proc.stdout], [], [], 0)[0]:
            # The validate has answered already: past the end of the run.
            print(f"cancel at {t:7.0f} ms: the validate had ended", flush=True)
            server.close()
            break
        sent = time.monotonic()
        server.send({"jsonrpc": "2.0", "method": "notifications/cancelled", "params": {"requestId": 1}})
        server.send({"jsonrpc": "2.0", "id": 2, "method": "tools/list"})
        answers = server.answers_until(2, 120)
        took = (time.monotonic() - sent) * 1000
        validate_answered = answers is None or any(r.get("id") == 1 for r in answers)
        answered += validate_answered
        worst = max(worst, took)
        print(f"cancel at {t:7.0f} ms: free {took:7.1f} ms after the cancel"
              f"{'  VALIDATE ANSWERED' if validate_answered else ''}", flush=True)
        server.close()
        t += a.every
    print(f"max {worst:.1f} ms; validate answered though cancelled: {answered}")
    return 1 if answered else 0


if __name__ == "__main__":
    sys.exit(main())
