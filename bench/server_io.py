"""The server process as the bench scripts drive it: started on pipes, sent
one JSON text per line, its answers read with a deadline so that a hung or
crashed server ends a run instead of blocking it."""

import json
import os
import select
import subprocess
import time


class Server:
    def __init__(self, argv, env=None):
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=env)
        self.ended = False  # the server closed its output
        self._buf = b""
        self._answers = []  # read, not yet handed out

    def send(self, msg):
        self.proc.stdin.write((json.dumps(msg) + "\n").encode())
        self.proc.stdin.flush()

    def answers_until(self, want_id, timeout):
        """The answers up to and including the one with want_id, in arrival
        order; None if it has not come within timeout seconds (0: only what has
        arrived) or the output ended. Answers read meanwhile are kept."""
        return self._take(lambda reply: reply.get("id") == want_id, timeout)

    def next_answer(self, timeout):
        """The next answer, whatever its id; None as answers_until gives it."""
        got = self._take(lambda reply: True, timeout)
        return got[0] if got else None

    def _take(self, wanted, timeout):
        deadline = time.monotonic() + timeout
        while True:
            for i, reply in enumerate(self._answers):
                if wanted(reply):
                    got, self._answers = self._answers[:i + 1], self._answers[i + 1:]
                    return got
            if self.ended:
                return None
            left = max(0.0, deadline - time.monotonic())
            if not select.select([self.proc.stdout], [], [], left)[0]:
                return None
            chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
            if not chunk:
                self.ended = True
                continue
            *lines, self._buf = (self._buf + chunk).split(b"\n")
            self._answers += [json.loads(line) for line in lines]

    def answer(self, want_id, timeout):
        """The answer with want_id, or None as answers_until gives it."""
        got = self.answers_until(want_id, timeout)
        return got[-1] if got else None

    def request(self, ident, method, params, timeout=600):
        """Sends a request and waits for its answer; raises if none comes."""
        self.send({"jsonrpc": "2.0", "id": ident, "method": method, "params": params})
        reply = self.answer(ident, timeout)
        if reply is None:
            raise RuntimeError(f"no answer to {method}")
        return reply

    def initialize(self, client, timeout=60):
        return self.request(0, "initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                                              "clientInfo": {"name": client, "version": "1"}}, timeout)

    def close(self, timeout=None):
        """Closes the server's input, which ends it; its exit code."""
        self.proc.stdin.close()
        return self.proc.wait(timeout=timeout)


def failed(reply):
    """True for an error answer or a tool result marked as an error."""
    return "error" in reply or bool(reply.get("result", {}).get("isError"))


def peak_mib(pid):
    """The process's peak resident memory (VmHWM), in MiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024.0
    raise RuntimeError("no VmHWM")
