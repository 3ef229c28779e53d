"""Oxigraph over the aligned triples, in a node process of its own
(bench/oxigraph/serve.mjs) that answers one JSON line per query."""

import json
import subprocess

from .terms import BENCH


class OxigraphSide:
    def __init__(self, ntriples, timeout, runs, budget_ms):
        self.timeout = timeout
        self.argv = ["node", str(BENCH / "oxigraph" / "serve.mjs"), str(ntriples), "--timeout", str(timeout),
                     "--runs", str(runs), "--budget", str(budget_ms)]
        self.start()

    def start(self):
        self.proc = subprocess.Popen(self.argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                     encoding="utf-8", cwd=str(BENCH / "oxigraph"))

    def run(self, query, cap, timeout=None):
        request = {"query": query, "cap": cap}
        if timeout:
            request["timeout"] = timeout
        self.proc.stdin.write(json.dumps(request) + "\n")
        self.proc.stdin.flush()
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait()
            self.start()
            return {"kind": "error", "error": "Oxigraph's process ended"}
        return json.loads(line)

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=60)

