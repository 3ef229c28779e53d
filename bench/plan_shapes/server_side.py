"""Our server: started once for a model, every query sent through the
`sparql` tool as a client would, and its answer texts read back."""

import os
import re
import statistics
import sys
import time

from .terms import BENCH

if str(BENCH) not in sys.path:
    sys.path.insert(0, str(BENCH))
from server_io import Server  # noqa: E402

def tool_text(reply):
    """The tool's answer text and whether it is an error."""
    if "error" in reply:
        return reply["error"].get("message", str(reply["error"])), True
    result = reply["result"]
    return result["content"][0]["text"], bool(result.get("isError"))


def parse_select(text):
    """(variables, rows or None, count, rows shown) of a SELECT answer; rows
    is None when a value spans lines and the rows cannot be told apart."""
    lines = text.split("\n")
    count, end = None, len(lines)
    for i in range(len(lines) - 1, -1, -1):
        m = re.fullmatch(r"\((\d+) row\(s\)\)", lines[i])
        if m:
            count, end = int(m.group(1)), i
            break
    if count is None:
        raise ValueError("no row count in the answer")
    names = lines[0].split("\t") if lines[0] else []
    body = lines[1:end]
    rows = [tuple(line.split("\t")) if names else () for line in body]
    if any(len(r) != len(names) for r in rows):
        return names, None, count, len(body)
    return names, rows, count, len(rows)


def parse_construct(text):
    """(triples or None, count, triples shown) of a CONSTRUCT answer."""
    lines = [line for line in text.split("\n") if line]
    more = 0
    if lines and lines[-1].startswith("\u2026 "):
        more = int(lines[-1].split()[1])
        lines = lines[:-1]
    triples = []
    for line in lines:
        parts = line.split(" ", 2)
        if len(parts) < 3 or not parts[2].endswith(" ."):
            return None, len(lines) + more, len(lines)
        triples.append((parts[0], parts[1], parts[2][:-2]))
    return triples, len(triples) + more, len(triples)


class OurSide:
    """Our server, started once for the model; every query goes through the
    `sparql` tool as a client would send it."""

    def __init__(self, binary, model_dir, timeout, runs, budget_ms, env=None, grace=5, side_choice=None):
        self.argv = [binary, "--dir", str(model_dir)]
        # The server's plan forced to hand every join side the left rows, or
        # to keep every one, where the side may be handed (--side-choice).
        if side_choice:
            self.argv += ["--side-choice", side_choice]
        self.timeout = timeout
        # How long past its time budget the server may take to say it ran
        # out: later is a fault of its own, whatever Oxigraph does.
        self.grace = grace
        self.runs, self.budget_ms = runs, budget_ms
        self.env = dict(os.environ if env is None else env, GRIDWREN_SPARQL_TIME_BUDGET=str(timeout))
        self.ident = 0
        self.server = None
        self.start()

    def start(self):
        self.server = Server(self.argv, env=self.env)
        self.server.initialize("plan_shapes")
        # The first call reads the model; no query should pay for that.
        reply, _ = self.call("ASK { ?s ?p ?o }", None, 600)
        if reply is None or tool_text(reply)[1]:
            raise SystemExit("our server did not answer a first query")

    def close(self):
        if self.server:
            self.server.close(timeout=30)

    def call(self, query, limit, timeout):
        """The reply (None when it did not come in time) and the round trip."""
        self.ident += 1
        args = {"path": ".", "query": query}
        if limit is not None:
            args["limit"] = limit
        began = time.perf_counter()
        self.server.send({"jsonrpc": "2.0", "id": self.ident, "method": "tools/call",
                          "params": {"name": "sparql", "arguments": args}})
        reply = self.server.answer(self.ident, timeout)
        return reply, time.perf_counter() - began

    def cpu_seconds(self):
        """The CPU time the server has used so far, in seconds, as the
        kernel counts it for each of its threads (nanoseconds on the CPU);
        None where the kernel does not say."""
        try:
            tasks = os.listdir(f"/proc/{self.server.proc.pid}/task")
            total = 0
            for t in tasks:
                with open(f"/proc/{self.server.proc.pid}/task/{t}/schedstat", encoding="ascii") as f:
                    total += int(f.read().split()[0])
            return total / 1e9
        except (OSError, ValueError, IndexError):
            return None

    def restart(self):
        self.server.proc.kill()
        self.server.proc.wait()
        self.start()

    def run(self, query, cap):
        """The answer (read with a row limit of `cap`) and the median round
        trip of the repeats, which use the tool's default limit as a client
        would."""
        # Our own deadline is the server's budget plus the grace; a server
        # that passes it did not keep to its budget and is started again.
        deadline = self.timeout + self.grace
        reply, first = self.call(query, cap, deadline)
        if reply is None:
            self.restart()
            return {"kind": "timeout", "ms": first * 1000, "overran": True}
        text, failed = tool_text(reply)
        late = {"overran": True} if first > deadline else {}
        if failed:
            if "time budget" in text:
                return {"kind": "timeout", "ms": first * 1000, **late}
            return {"kind": "error", "error": text, "ms": first * 1000, **late}
        # A query slower than the budget is timed by its first run alone:
        # at that size the warm-up the repeats smooth out no longer shows.
        times = []
        while first * 1000 < self.budget_ms and len(times) < self.runs and sum(times) * 1000 < self.budget_ms:
            again, seconds = self.call(query, None, deadline)
            if again is None:
                self.restart()
                break
            times.append(seconds)
        ms = statistics.median(times) * 1000 if times else first * 1000
        return {"kind": "answer", "text": text, "ms": ms, "first_ms": first * 1000, "runs": len(times), **late}


def read_model(binary, model_dir):
    """What the server makes of the model, read through the tool with room
    for whole answers: literal datatypes by predicate, the type of each
    object, how each IRI is shown, triples by predicate, and the
    predicates with other than literal values."""
    env = dict(os.environ, GRIDWREN_RESPONSE_BUDGET="2048")
    side = OurSide(binary, model_dir, 600, 0, 0, env=env)

    def rows(query):
        reply, _ = side.call(query, 10 ** 12, 600)
        text, failed = tool_text(reply)
        if failed:
            raise SystemExit(f"reading the model failed: {text}")
        names, got, count, shown = parse_select(text)
        if got is None or shown != count:
            raise SystemExit("reading the model failed: the answer was cut")
        return got

    datatypes = dict(rows("SELECT DISTINCT (STR(?p) AS ?P) (STR(DATATYPE(?o)) AS ?T) "
                          "WHERE { ?s ?p ?o FILTER(isLiteral(?o)) }"))
    types = rows("SELECT (STR(?s) AS ?S) (STR(?c) AS ?C) WHERE { ?s a ?c }")
    shown = rows("SELECT DISTINCT (STR(?x) AS ?X) ?x WHERE { { ?x ?p ?o } UNION { ?s ?x ?o } UNION "
                 "{ ?s ?p ?x FILTER(isIRI(?x)) } UNION { VALUES ?x { xsd:double rdf:type } } }")
    counts = {p: int(n) for p, n in rows("SELECT (STR(?p) AS ?P) (COUNT(*) AS ?n) WHERE { ?s ?p ?o } GROUP BY ?p")}
    references = {p for (p,) in rows("SELECT DISTINCT (STR(?p) AS ?P) WHERE { ?s ?p ?o FILTER(!isLiteral(?o)) }")}
    side.close()
    return datatypes, types, dict(shown), counts, references

