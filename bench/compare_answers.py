#!/usr/bin/env python3
"""Checks that two server builds give byte-identical answers.

Both servers are started as an MCP client starts one, with the models folder
as their workspace, and are sent the same requests in the same order: the
tool list, a few raw JSON-RPC lines, list_model_sets, and for every model set
it finds summary, find_objects, get_object, validate, sparql and
describe_class calls, with well-formed and malformed arguments. Calls that
follow from earlier answers (the classes a summary counts, the mRIDs a
find_objects lists, the rules a validate reports) are drawn from server A's
answers with --seed, so both servers get the very same calls. A last, short
session runs under a small SPARQL time budget and a small response budget,
for the answers those cut. Usage:

  compare_answers.py --a SERVER_A --b SERVER_B [--models DIR] [--seed N] [--per-set N]
                     [--only TEXT ...] [--show N] [--timeout S] [--log FILE]

Every response line is compared byte for byte. Each request is sent with a
`prompts/list` request behind it, and the lines each server writes up to
that one's answer are the request's answer: a request that gets no answer
(a notification) is compared too, and ids are matched by position. No answer
carries a timing figure (the budgets' messages name the budget, not the time
spent), so nothing is normalised.

Prints the number of calls per tool, `N calls, M differ` and the first
differences; exits 1 when any answer differs or a server stops answering.
"""
import argparse
import itertools
import json
import os
import random
import re
import select
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from server_io import Server  # noqa: E402


def default_models():
    """The shared data folder beside the repository, or beside the folder of
    worktrees it is one of."""
    repo = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for up in (1, 2):
        candidate = os.path.join(repo, *[".."] * up, "shared", "data", "models")
        if os.path.isdir(candidate):
            return os.path.normpath(candidate)
    return os.path.normpath(os.path.join(repo, "..", "shared", "data", "models"))


# Budgets of the short sessions: a query over every three triples passes
# the time budget on any set whatever the machine's load, and the response
# budget is small enough that the larger listings are cut.
TIME_BUDGET_SECONDS = "0.3"
RESPONSE_BUDGET_MIB = "0.05"

LOGGED_BYTES = 600  # of each of A's answers, with --log


class Side(Server):
    """One server, read line by line as raw bytes."""

    def __init__(self, name, argv, env):
        super().__init__(argv, env)
        self.name = name
        self.gone = None  # why it answers no more
        self.early = []  # lines read past the last answer waited for

    def put(self, data):
        if self.gone:
            return
        try:
            self.proc.stdin.write(data)
            self.proc.stdin.flush()
        except OSError:
            self.gone = "its input was closed"

    def take_lines(self):
        """The complete lines read now; marks the server gone at its end."""
        chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
        if not chunk:
            self.gone = "it ended its output"
            return []
        *lines, self._buf = (self._buf + chunk).split(b"\n")
        return lines

    def stop(self):
        try:
            self.proc.stdin.close()
        except OSError:
            pass
        try:
            self.proc.wait(timeout=30)
        except Exception:  # noqa: BLE001 - a server that will not end is ended
            self.proc.kill()
            self.proc.wait()


def is_sync_answer(line, sync_id):
    if sync_id.encode() not in line[:200]:
        return False
    try:
        return json.loads(line).get("id") == sync_id
    except (ValueError, AttributeError):
        return False


class Pair:
    """Servers A and B, sent the same lines at once."""

    def __init__(self, argv_a, argv_b, env, timeout, label):
        self.sides = [Side("A", argv_a, env), Side("B", argv_b, env)]
        self.timeout = timeout
        self.label = label
        self.next_id = 1
        self.syncs = 0

    def exchange(self, payload):
        """Sends the lines of `payload` (bytes) and a sync request to both;
        each server's lines up to the sync answer, sync answer included."""
        self.syncs += 1
        sync_id = "sync-%d" % self.syncs
        sync = json.dumps({"jsonrpc": "2.0", "id": sync_id, "method": "prompts/list"}).encode()
        data = b"".join(line + b"\n" for line in payload) + sync + b"\n"
        got = {}
        waiting = []
        for side in self.sides:
            side.put(data)
            got[side] = []
            if not side.gone:
                waiting.append(side)
        deadline = time.monotonic() + self.timeout
        while waiting:
            left = deadline - time.monotonic()
            ready = select.select([s.proc.stdout for s in waiting], [], [], max(0.0, left))[0] if left > 0 else []
            if not ready:
                for side in waiting:
                    side.gone = "no answer within %g s" % self.timeout
                break
            for side in list(waiting):
                if side.proc.stdout not in ready:
                    continue
                lines = side.early + side.take_lines()
                side.early = []
                for n, line in enumerate(lines):
                    got[side].append(line)
                    if is_sync_answer(line, sync_id):
                        # Nothing should follow; what does is the next step's.
                        side.early = lines[n + 1:]
                        waiting.remove(side)
                        break
                else:
                    if side.gone:
                        waiting.remove(side)
        return [got[s] for s in self.sides]

    def stop(self):
        for side in self.sides:
            side.stop()


class Run:
    """The comparison: every step's verdict, and A's answers to draw from."""

    def __init__(self, pair, show, log=None):
        self.pair = pair
        self.show = show
        self.log = log
        self.calls = 0
        self.by_tool = {}
        self.differ_by_tool = {}
        self.diffs = []

    @property
    def broken(self):
        return any(s.gone for s in self.pair.sides)

    def step(self, tool, payload, want_id=None):
        """Sends raw lines to both servers and compares their answers; A's
        answer with want_id, parsed, or None."""
        if self.broken:
            return None
        self.calls += 1
        self.by_tool[tool] = self.by_tool.get(tool, 0) + 1
        a, b = self.pair.exchange(payload)
        if self.log:
            self.log.write(b">> " + b" | ".join(payload) + b"\n")
            for line in a[:-1]:
                self.log.write(b"<< " + line[:LOGGED_BYTES] + (b" ..." if len(line) > LOGGED_BYTES else b"") + b"\n")
        if a != b or self.broken:
            self.differ_by_tool[tool] = self.differ_by_tool.get(tool, 0) + 1
            if len(self.diffs) < self.show:
                self.diffs.append((self.pair.label, tool, payload, a, b,
                                   [s.gone for s in self.pair.sides]))
        if want_id is None:
            return None
        for line in a:
            try:
                message = json.loads(line)
            except ValueError:
                continue
            if isinstance(message, dict) and message.get("id") == want_id:
                return message
        return None

    def request(self, method, params, label=None):
        ident = self.pair.next_id
        self.pair.next_id += 1
        message = {"jsonrpc": "2.0", "id": ident, "method": method}
        if params is not None:
            message["params"] = params
        return self.step(label or method, [json.dumps(message, ensure_ascii=False).encode()], ident)

    def call(self, tool, arguments, label=None):
        """A tools/call; A's answer text and whether it is an error ("" and
        True when there is none)."""
        reply = self.request("tools/call", {"name": tool, "arguments": arguments}, label or tool)
        try:
            result = reply["result"]
            return result["content"][0]["text"], bool(result.get("isError"))
        except (TypeError, KeyError, IndexError):
            return "", True


def initialize(run):
    run.request("initialize", {"protocolVersion": "2025-06-18", "capabilities": {},
                               "clientInfo": {"name": "compare_answers", "version": "1"}})
    run.step("notifications/initialized", [b'{"jsonrpc":"2.0","method":"notifications/initialized"}'])


# Raw lines, each answered (or not) on its own.
RAW_LINES = [
    ("ping", b'{"jsonrpc":"2.0","id":"p-1","method":"ping"}'),
    ("ping", b'{"jsonrpc":"2.0","id":-7,"method":"ping","params":{}}'),
    ("ping", b'{"jsonrpc":"2.0","id":1.5,"method":"ping"}'),
    ("ping", b'{"jsonrpc":"2.0","id":null,"method":"ping"}'),
    ("ping", b'{"jsonrpc":"2.0","id":{"deep":[1,2]},"method":"ping"}'),
    ("ping", b'{"jsonrpc":"2.0","id":184467440737095516150,"method":"ping"}'),
    ("unknown method", b'{"jsonrpc":"2.0","id":"u-1","method":"no/such/method"}'),
    ("unknown method", b'{"jsonrpc":"2.0","id":"u-2","method":""}'),
    ("prompts/list", b'{"jsonrpc":"2.0","id":"l-1","method":"prompts/list"}'),
    ("resources/list", b'{"jsonrpc":"2.0","id":"l-2","method":"resources/list"}'),
    ("initialize", b'{"jsonrpc":"2.0","id":"i-2","method":"initialize","params":{"protocolVersion":"2024-11-05"}}'),
    ("initialize", b'{"jsonrpc":"2.0","id":"i-3","method":"initialize","params":{"protocolVersion":"1999-01-01"}}'),
    ("parse error", b'{"jsonrpc":"2.0","id":9,"method":"ping"'),
    ("parse error", b'not json at all'),
    ("parse error", b''),
    ("parse error", b'{"jsonrpc":"2.0","id":10,"method":"\xff\xfe"}'),
    ("parse error", b'{"jsonrpc":"2.0","id":11,"method":"ping"} trailing'),
    ("batch", b'[{"jsonrpc":"2.0","id":12,"method":"ping"},{"jsonrpc":"2.0","id":13,"method":"tools/list"}]'),
    ("batch", b'[]'),
    ("invalid request", b'{"jsonrpc":"2.0","id":14}'),
    ("invalid request", b'{"jsonrpc":"2.0","id":15,"method":42}'),
    ("invalid request", b'"a string"'),
    ("invalid request", b'17'),
    ("notification", b'{"jsonrpc":"2.0","method":"notifications/progress","params":{}}'),
    ("notification", b'{"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":999999}}'),
    ("client response", b'{"jsonrpc":"2.0","id":18,"result":{}}'),
    ("tools/call", b'{"jsonrpc":"2.0","id":19,"method":"tools/call"}'),
    ("tools/call", b'{"jsonrpc":"2.0","id":20,"method":"tools/call","params":[1,2]}'),
    ("tools/call", b'{"jsonrpc":"2.0","id":21,"method":"tools/call","params":{"name":5}}'),
    ("tools/call", b'{"jsonrpc":"2.0","id":22,"method":"tools/call","params":{"arguments":{}}}'),
    ("tools/call", b'{"jsonrpc":"2.0","id":23,"method":"tools/call","params":{"name":"describe_class",'
                   b'"arguments":{"class":"Breaker"},"_meta":{"progressToken":1}}}'),
]


def raw_lines(run):
    for label, line in RAW_LINES:
        run.step("raw " + label, [line])


def malformed_calls(run, path):
    """Unknown tools, missing arguments and arguments of the wrong type."""
    calls = [
        ("no_such_tool", {}),
        ("", {}),
        ("summary", None),
        ("summary", []),
        ("summary", "text"),
        ("summary", {"path": 5}),
        ("summary", {"path": "no/such/dir"}),
        ("summary", {"path": "../"}),
        ("summary", {"path": "   "}),
        ("get_object", {"path": path}),
        ("get_object", {"path": path, "mrid": 12}),
        ("get_object", {"path": path, "mrid": ""}),
        ("sparql", {"path": path}),
        ("sparql", {"path": path, "query": ["SELECT * WHERE {}"]}),
        ("describe_class", {}),
        ("describe_class", {"class": None}),
        ("find_objects", {"path": path, "value": "x"}),
        ("find_objects", {"path": path, "class": 42}),
        ("find_objects", {"path": path, "class": "Breaker", "limit": "5"}),
        ("find_objects", {"path": path, "class": "Breaker", "limit": -1}),
        ("find_objects", {"path": path, "class": "Breaker", "limit": 1.5}),
        ("find_objects", {"path": path, "class": "Breaker", "limit": True}),
        ("find_objects", {"path": path, "class": "Breaker", "limit": 2 ** 70}),
        ("validate", {"path": path, "common": "true", "quality": 1}),
        ("validate", {"path": path, "silence": 7, "severity": 3}),
        ("list_model_sets", {"root": 3, "depth": "2"}),
        ("list_model_sets", {"depth": -1}),
    ]
    for tool, arguments in calls:
        run.call(tool, arguments, label=(tool or "(empty name)") + " (malformed)")


def set_directories(text):
    """The model-set directories a list_model_sets answer lists."""
    return [line[:-1] for line in text.split("\n") if line.endswith("/") and not line.startswith(" ")]


def find_sets(run, models):
    """Every model set, as list_model_sets finds them: from the workspace,
    and where a listing was cut, from each sub-directory of its root."""
    for arguments in ({}, {"depth": 0}, {"depth": 1}, {"depth": 2}, {"root": "."}, {"root": "no/such"}):
        run.call("list_model_sets", arguments)
    found = []

    def walk(root):
        text, error = run.call("list_model_sets", {"root": root})
        if error:
            return
        shown = set_directories(text)
        if "more not shown" in text:
            # Sorted by path: the root's own set, if it is one, comes first.
            shown = shown[:1] if shown and shown[0] in (root, ".") else []
            for d in sorted(os.listdir(os.path.join(models, root))):
                if os.path.isdir(os.path.join(models, root, d)):
                    walk(d if root == "." else root + "/" + d)
        for d in shown:
            if d not in found:
                found.append(d)

    walk(".")
    return found


def summary_counts(text):
    """(count, class) rows of a summary's "Objects by class" block."""
    rows = []
    block = text.split("\nObjects by class", 1)
    if len(block) < 2:
        return rows
    for line in block[1].split("\n")[1:]:
        m = re.match(r"^\s+(\d+)  (\S+)$", line)
        if m:
            rows.append((int(m.group(1)), m.group(2)))
    return rows


def summary_files(text):
    files = []
    for line in text.split("\n")[1:]:
        if not line.startswith("  ") or line.startswith("   "):
            break
        m = re.match(r"^  (.+?)(?: \[[^\]]*\])? \([^()]*\)$", line)
        if m:
            files.append(m.group(1))
    return files


def listed_objects(text):
    """(class, mRID, name) of each row of a find_objects answer."""
    out = []
    for line in text.split("\n")[1:]:
        if not line or line.startswith("\u2026"):
            continue
        head = line.split("  [", 1)[0]
        parts = head.split(" ", 2)
        if len(parts) >= 2:
            name = parts[2][1:-1] if len(parts) == 3 and parts[2].startswith('"') else ""
            out.append((parts[0], parts[1], name))
    return out


def object_fields(text):
    """(attribute, value) of each field of a get_object answer."""
    out = []
    block = text.split("\nFields:\n", 1)
    if len(block) < 2:
        return out
    for line in block[1].split("\n"):
        if not line.startswith("  "):
            break
        name, _, value = line[2:].partition(" = ")
        out.append((name, value))
    return out


def sparql_class(type_key):
    if type_key.startswith("nc:"):
        return "cim:" + type_key
    return "cim:" + type_key


# How the sparql tool names an object as an IRI.
OBJECT_IRI = "http://model.wrenserve.invalid/id/"

# Classes most sets hold with names and attributes, for the queries' {cls}.
QUERY_CLASSES = ["ACLineSegment", "SynchronousMachine", "EnergyConsumer", "PowerTransformer", "Breaker", "Terminal",
                 "BaseVoltage"]

# The fixed queries; {cls} is a class the set holds, {iri} and {uuid} IRIs
# of one of its objects.
QUERIES = [
    "SELECT ?s ?name WHERE { ?s a {cls} ; cim:IdentifiedObject.name ?name } ORDER BY ?name ?s LIMIT 20",
    "SELECT ?s WHERE { ?s a {cls} } LIMIT 10",
    "SELECT (COUNT(*) AS ?n) WHERE { ?s ?p ?o }",
    "SELECT ?type (COUNT(?s) AS ?n) WHERE { ?s a ?type } GROUP BY ?type ORDER BY DESC(?n) ?type",
    "SELECT ?p (COUNT(*) AS ?n) WHERE { ?s ?p ?o } GROUP BY ?p HAVING (COUNT(*) > 10) ORDER BY ?p",
    "SELECT ?s ?name WHERE { ?s cim:IdentifiedObject.name ?name FILTER(CONTAINS(LCASE(?name), \"a\")) } "
    "ORDER BY ?s LIMIT 25",
    "SELECT ?s ?name WHERE { ?s cim:IdentifiedObject.name ?name FILTER(REGEX(?name, \"^[A-M]\", \"i\")) } "
    "ORDER BY DESC(?name) ?s OFFSET 3 LIMIT 15",
    "SELECT ?t ?ce ?n WHERE { ?t a cim:Terminal OPTIONAL { ?t cim:Terminal.ConductingEquipment ?ce } "
    "OPTIONAL { ?t cim:ACDCTerminal.sequenceNumber ?n } } ORDER BY ?t LIMIT 30",
    "SELECT ?s WHERE { ?s a {cls} MINUS { ?s cim:IdentifiedObject.description ?d } } ORDER BY ?s LIMIT 20",
    "SELECT ?s ?k WHERE { { ?s a cim:Breaker BIND(\"breaker\" AS ?k) } UNION { ?s a cim:Disconnector "
    "BIND(\"disconnector\" AS ?k) } UNION { ?s a {cls} BIND(\"chosen\" AS ?k) } } ORDER BY ?k ?s LIMIT 40",
    "SELECT ?ce WHERE { ?ce a cim:ConductingEquipment FILTER NOT EXISTS { ?t cim:Terminal.ConductingEquipment ?ce } } "
    "LIMIT 20",
    "SELECT (COUNT(?e) AS ?n) WHERE { ?e cim:Equipment.EquipmentContainer ?c FILTER EXISTS "
    "{ ?t cim:Terminal.ConductingEquipment ?e } }",
    "SELECT (MIN(?r) AS ?min) (MAX(?r) AS ?max) (AVG(?r) AS ?avg) (SUM(?r) AS ?sum) (COUNT(DISTINCT ?s) AS ?n) "
    "WHERE { ?s cim:ACLineSegment.r ?r }",
    "SELECT ?c (GROUP_CONCAT(?name; separator=\"|\") AS ?names) (SAMPLE(?s) AS ?one) (COUNT(?s) AS ?n) "
    "WHERE { ?s cim:Equipment.EquipmentContainer ?c ; cim:IdentifiedObject.name ?name } GROUP BY ?c ORDER BY ?c "
    "LIMIT 10",
    "SELECT DISTINCT ?p WHERE { ?s a {cls} ; ?p ?o } ORDER BY ?p",
    "ASK { ?s a {cls} }",
    "ASK { ?s a cim:NoSuchClass }",
    "CONSTRUCT { ?s cim:IdentifiedObject.name ?n } WHERE { ?s a {cls} ; cim:IdentifiedObject.name ?n } LIMIT 15",
    "CONSTRUCT WHERE { ?s a cim:BaseVoltage ; ?p ?o }",
    "DESCRIBE ?s WHERE { ?s a {cls} } LIMIT 2",
    "DESCRIBE <{iri}> <{uuid}>",
    "SELECT ?t ?c WHERE { ?t cim:Terminal.ConductingEquipment/cim:Equipment.EquipmentContainer ?c } "
    "ORDER BY ?t LIMIT 20",
    "SELECT (COUNT(*) AS ?n) WHERE { ?x (cim:Terminal.ConnectivityNode|cim:Terminal.TopologicalNode) ?y }",
    "SELECT ?e ?t WHERE { ?e ^cim:Terminal.ConductingEquipment ?t } ORDER BY ?e ?t LIMIT 10",
    "SELECT (COUNT(*) AS ?n) WHERE { ?s cim:Equipment.EquipmentContainer/cim:VoltageLevel.Substation* ?c }",
    "SELECT (COUNT(*) AS ?n) WHERE { ?s (cim:VoltageLevel.Substation|cim:Substation.Region|"
    "cim:SubGeographicalRegion.Region)+ ?r }",
    "SELECT (COUNT(*) AS ?n) WHERE { ?s !rdf:type ?o }",
    "SELECT ?s ?type WHERE { VALUES ?type { cim:Breaker cim:ACLineSegment {cls} } ?s a ?type } "
    "ORDER BY ?type ?s LIMIT 30",
    "SELECT ?s ?n WHERE { VALUES (?s ?n) { (<{iri}> UNDEF) (<{uuid}> UNDEF) (<no-such-object> \"x\") } "
    "OPTIONAL { ?s cim:IdentifiedObject.name ?n } }",
    "SELECT ?s (STRLEN(?n) AS ?len) (UCASE(?n) AS ?u) (SUBSTR(?n, 1, 3) AS ?pre) (CONCAT(?n, \"-\", STR(?s)) AS ?c) "
    "(REPLACE(?n, \"[aeiou]\", \"_\") AS ?r) WHERE { ?s cim:IdentifiedObject.name ?n } ORDER BY ?s LIMIT 20",
    "SELECT ?s ?r ?x (?r * 2 + ?x AS ?z) WHERE { ?s cim:ACLineSegment.r ?r ; cim:ACLineSegment.x ?x "
    "FILTER(?r > 0.5 && ?x < 100) } ORDER BY DESC(?r) ?s LIMIT 20",
    "SELECT ?c ?n WHERE { { SELECT ?c (COUNT(?e) AS ?n) WHERE { ?e cim:Equipment.EquipmentContainer ?c } "
    "GROUP BY ?c } FILTER(?n > 1) } ORDER BY DESC(?n) ?c LIMIT 10",
    "SELECT ?s (COALESCE(?d, \"none\") AS ?desc) (IF(BOUND(?d), 1, 0) AS ?has) WHERE { ?s a {cls} "
    "OPTIONAL { ?s cim:IdentifiedObject.description ?d } } ORDER BY ?s LIMIT 20",
    "SELECT ?m ?p ?o WHERE { ?m a md:FullModel ; ?p ?o } ORDER BY ?m ?p ?o",
    "SELECT ?o (DATATYPE(?o) AS ?dt) (ISIRI(?o) AS ?iri) (ISLITERAL(?o) AS ?lit) (LANG(?o) AS ?lang) "
    "WHERE { ?s a {cls} ; ?p ?o } ORDER BY ?p ?o LIMIT 15",
    "SELECT ?s ?v WHERE { ?s cim:ACDCTerminal.sequenceNumber ?v FILTER(?v IN (1, 2) && ?v NOT IN (3)) } "
    "ORDER BY ?s LIMIT 10",
    "SELECT * WHERE { ?a a {cls} . ?b a cim:BaseVoltage } ORDER BY ?a ?b LIMIT 5",
    "SELECT ?s ?o WHERE { ?s ?p ?o FILTER(isLiteral(?o) && xsd:double(?o) > 100) } ORDER BY ?s ?o LIMIT 10",
    "SELECT ?s ?p ?o WHERE { ?s ?p ?o }",
    "SELECT (COUNT(*) AS ?n) WHERE { ?s a nc:Nothing }",
    "SELECT ?s WHERE { ?s a }",
    "SELECT ?s WHERE { ?s a foo:Bar }",
    "INSERT DATA { <a> <b> <c> }",
    "   ",
]


def run_sparql(run, path, cls, mrid):
    bare = mrid.lstrip("_")
    for query in QUERIES:
        query = query.replace("{cls}", cls).replace("{iri}", OBJECT_IRI + mrid).replace("{uuid}", "urn:uuid:" + bare)
        run.call("sparql", {"path": path, "query": query})
    # The tool's own limit: rows past it counted, not shown.
    run.call("sparql", {"path": path, "query": "SELECT ?s ?p ?o WHERE { ?s ?p ?o }", "limit": 7})
    run.call("sparql", {"path": path, "query": "SELECT ?s WHERE { ?s a ?t } ORDER BY ?s", "limit": 2000})
    run.call("sparql", {"path": path, "query": "CONSTRUCT { ?s ?p ?o } WHERE { ?s ?p ?o }", "limit": 3})
    run.call("sparql", {"path": path, "query": "SELECT ?s WHERE { ?s a {cls} }".replace("{cls}", cls), "limit": 0})


def run_validate(run, path, rng, per_set, schema):
    """Every combination of the schema's flags, then filters with all on."""
    flags = sorted(k for k, v in schema.get("properties", {}).items() if v.get("type") == "boolean")
    severities = schema.get("properties", {}).get("severity", {}).get("enum", [])
    text = ""
    for combination in itertools.product((False, True), repeat=len(flags)):
        text = run.call("validate", dict(zip(flags, combination), path=path))[0]
    full = dict({flag: True for flag in flags}, path=path)
    for severity in severities + ["sh:violation", "Bogus"]:
        run.call("validate", dict(full, severity=severity, limit=10))
    run.call("validate", dict(full, limit=1))
    run.call("validate", dict(full, limit=100000))
    run.call("validate", {"path": path, "limit": 100000})
    rules = re.findall(r"^\s+\d+ \u00d7 \[[^\]]+\] (\S+) \u2014", text, flags=re.M)
    findings = re.findall(r"^  \[[^\]]+\] .* \u2014 (\S+) (\S+)", text, flags=re.M)
    for rule in rng.sample(rules, min(per_set, len(rules))):
        run.call("validate", dict(full, rule=rule, limit=20))
        run.call("validate", dict(full, rule=rule.upper()[len(rule) // 2:], limit=5))
        run.call("validate", dict(full, silence=[rule]))
    if len(rules) >= 2:
        run.call("validate", dict(full, silence=rules[0] + " , " + rules[1]))
    for focus_class, focus in rng.sample(findings, min(per_set, len(findings))):
        run.call("validate", dict(full, object=focus))
        run.call("validate", dict(full, **{"class": focus_class.split(":")[-1], "limit": 10}))
    run.call("validate", dict(full, rule="no-such-rule"))
    run.call("validate", dict(full, object="_no-such-object"))


def run_set(run, path, rng, per_set, schemas):
    text, error = run.call("summary", {"path": path})
    run.call("summary", {"path": path + "/"})
    counts = summary_counts(text)
    files = summary_files(text)
    if files:
        run.call("summary", {"path": path + "/" + rng.choice(files)})
    classes = [key for _, key in counts]
    # The most numerous classes and a draw of the others.
    chosen = classes[:2] + rng.sample(classes[2:], min(per_set, max(0, len(classes) - 2)))
    liked = [key for key in QUERY_CLASSES if key in classes]
    cls = rng.choice(liked) if liked else rng.choice(classes) if classes else "ACLineSegment"

    objects = []
    for key in chosen:
        found, _ = run.call("find_objects", {"path": path, "class": key})
        objects += listed_objects(found)
    if classes:
        run.call("find_objects", {"path": path, "class": classes[0], "limit": 1000})
        run.call("find_objects", {"path": path, "class": classes[0], "limit": 1})
        run.call("find_objects", {"path": path, "class": classes[-1].lower(), "limit": 3})
    for abstract in ("ConductingEquipment", "Switch", "Equipment", "IdentifiedObject"):
        run.call("find_objects", {"path": path, "class": abstract, "limit": 25})
    run.call("find_objects", {"path": path, "class": "NoSuchClass"})
    run.call("find_objects", {"path": path, "limit": 5})
    run.call("find_objects", {"path": path, "text": "zzz-nothing-like-this"})

    picked = rng.sample(objects, min(per_set, len(objects)))
    attributes = []
    for key, mrid, name in picked:
        if name:
            run.call("find_objects", {"path": path, "text": name[: max(1, len(name) // 2)].upper(), "limit": 10})
        run.call("find_objects", {"path": path, "text": mrid[1:9] if len(mrid) > 9 else mrid})
        answer, _ = run.call("get_object", {"path": path, "mrid": mrid})
        attributes += [(key, a, v) for a, v in object_fields(answer)]
        bare = mrid.lstrip("_#")
        run.call("get_object", {"path": path, "mrid": "#_" + bare})
        run.call("get_object", {"path": path, "mrid": "  " + bare + "  ", "limit": 1})
    for key, attribute, value in rng.sample(attributes, min(per_set, len(attributes))):
        short = attribute.rsplit(".", 1)[-1]
        first = value.split("; ")[0]
        target = re.match(r"^\u2192 \S+ (\S+)", first)
        wanted = target.group(1) if target else first.split(" (")[0]
        run.call("find_objects", {"path": path, "class": key, "attribute": attribute, "value": wanted})
        run.call("find_objects", {"path": path, "attribute": short, "limit": 10})
        run.call("find_objects", {"path": path, "class": key, "attribute": attribute, "value": "no such value"})
        run.call("describe_class", {"class": attribute})
    run.call("get_object", {"path": path, "mrid": "_00000000-0000-0000-0000-000000000000"})
    run.call("get_object", {"path": path, "mrid": "#"})
    run.call("get_object", {"path": path, "mrid": "x" * 300})

    run_validate(run, path, rng, per_set, schemas.get("validate", {}))
    run_sparql(run, path, sparql_class(cls), picked[0][1] if picked else "no-such-object")
    for key in chosen[:per_set]:
        run.call("describe_class", {"class": key})


DESCRIBE_CLASSES = [
    {"class": "ACLineSegment"},
    {"class": "SynchronousMachine", "include_unused": True},
    {"class": "Breaker"},
    {"class": "Switch"},
    {"class": "ConductingEquipment", "include_unused": True},
    {"class": "IdentifiedObject"},
    {"class": "nc:PowerSchedule"},
    {"class": "PowerSchedule"},
    {"class": "FullModel"},
    {"class": "acLineSegment"},
    {"class": "  Terminal  "},
    {"class": "SvStatus.inService"},
    {"class": "ACLineSegment.r"},
    {"class": "Switch.open"},
    {"class": "ACLineSegment.nothing"},
    {"class": "Nothing.r"},
    {"class": "WindingConnection"},
    {"class": "WindingConnection.D"},
    {"class": "PhaseCode.ABC"},
    {"class": "cim:PhaseCode"},
    {"class": "nc:WindingConnection"},
    {"class": "NoSuchClassAtAll"},
    {"class": "."},
    {"class": ""},
    {"class": "Breaker", "include_unused": "yes"},
]


def budget_session(argv_a, argv_b, env, timeout, show, sets, log):
    """Heavy queries under a small time budget, large listings under a small
    response budget: both cut answers by fixed rules, not by the clock."""
    env = dict(env, GRIDWREN_SPARQL_TIME_BUDGET=TIME_BUDGET_SECONDS, GRIDWREN_RESPONSE_BUDGET=RESPONSE_BUDGET_MIB)
    pair = Pair(argv_a, argv_b, env, timeout, "budgets")
    run = Run(pair, show, log)
    initialize(run)
    run.request("tools/list", None)
    run.call("list_model_sets", {})
    for path in sets:
        run.call("summary", {"path": path})
        run.call("find_objects", {"path": path, "limit": 100000})
        run.call("validate", {"path": path, "common": True, "quality": True, "limit": 100000})
        for query in ("SELECT (COUNT(*) AS ?n) WHERE { ?a ?p ?b . ?c ?q ?d . ?e ?r ?f }",
                      "SELECT ?a ?c WHERE { ?a ?p ?b . ?c ?q ?d . ?e ?r ?f } ORDER BY ?a ?c LIMIT 1"):
            run.call("sparql", {"path": path, "query": query})
        run.call("describe_class", {"class": "IdentifiedObject", "include_unused": True})
    pair.stop()
    return run


def show_difference(diff):
    session, tool, payload, a, b, gone = diff
    request = b" | ".join(payload).decode("utf-8", "replace")
    print("--- %s, %s: %s" % (session, tool, request[:300]))
    for name, why in zip("AB", gone):
        if why:
            print("  server %s: %s" % (name, why))
    for n in range(max(len(a), len(b))):
        x = a[n] if n < len(a) else b"<no line>"
        y = b[n] if n < len(b) else b"<no line>"
        if x == y:
            continue
        at = next((i for i in range(min(len(x), len(y))) if x[i] != y[i]), min(len(x), len(y)))
        start = max(0, at - 120)
        print("  line %d, byte %d of %d / %d:" % (n, at, len(x), len(y)))
        print("  A: ...%s" % x[start:at + 200].decode("utf-8", "replace"))
        print("  B: ...%s" % y[start:at + 200].decode("utf-8", "replace"))
        break


def main(argv):
    parser = argparse.ArgumentParser(description="Checks that two server builds give byte-identical answers.")
    parser.add_argument("--a", required=True, help="server A (the build before)")
    parser.add_argument("--b", required=True, help="server B (the build after)")
    parser.add_argument("--models", default=default_models(), help="the workspace: a folder of model sets")
    parser.add_argument("--seed", type=int, default=1, help="seed of the drawn classes, objects and rules")
    parser.add_argument("--per-set", type=int, default=3, help="classes, objects, rules and findings drawn per set")
    parser.add_argument("--only", action="append", default=[], help="only the sets whose path holds this text")
    parser.add_argument("--show", type=int, default=5, help="differences printed")
    parser.add_argument("--timeout", type=float, default=600, help="seconds a server may take over one call")
    parser.add_argument("--log", help="write every request and the head of A's answer to this file")
    args = parser.parse_args(argv[1:])

    models = os.path.abspath(args.models)
    if not os.path.isdir(models):
        parser.error("no models folder at " + models)
    env = {k: v for k, v in os.environ.items() if not k.startswith("GRIDWREN_")}
    argv_a = [os.path.abspath(args.a), "--dir", models]
    argv_b = [os.path.abspath(args.b), "--dir", models]
    rng = random.Random(args.seed)
    began = time.monotonic()

    log = open(args.log, "wb") if args.log else None
    pair = Pair(argv_a, argv_b, env, args.timeout, "main")
    run = Run(pair, args.show, log)
    initialize(run)
    tools = run.request("tools/list", None)
    tool_list = (tools or {}).get("result", {}).get("tools", [])
    schemas = {t["name"]: t.get("inputSchema", {}) for t in tool_list}
    raw_lines(run)
    sets = find_sets(run, models)
    if args.only:
        sets = [s for s in sets if any(o in s for o in args.only)]
    if not sets and not run.broken:
        print("no model sets found below " + models, file=sys.stderr)
        pair.stop()
        return 2
    for arguments in DESCRIBE_CLASSES:
        run.call("describe_class", arguments)
    malformed_calls(run, sets[0] if sets else ".")
    progress = sys.stderr.isatty()
    for i, path in enumerate(sets):
        run_set(run, path, rng, args.per_set, schemas)
        if progress:
            print("\r%d/%d sets, %d calls" % (i + 1, len(sets), run.calls), end="", file=sys.stderr, flush=True)
    if progress:
        print(file=sys.stderr)
    raw_lines(run)
    pair.stop()
    runs = [run]

    # The two largest sets, under small budgets: with their millions of
    # triples the heavy queries pass the time budget however fast the machine.
    sizes = {s: sum(os.path.getsize(os.path.join(models, s, f)) for f in os.listdir(os.path.join(models, s))
                    if os.path.isfile(os.path.join(models, s, f))) for s in sets}
    budget_sets = sorted(sets, key=lambda s: (-sizes[s], s))[:2]
    if not run.broken:
        runs.append(budget_session(argv_a, argv_b, env, args.timeout, args.show, budget_sets, log))
    if log:
        log.close()

    seconds = time.monotonic() - began
    calls = sum(r.calls for r in runs)
    differ = sum(sum(r.differ_by_tool.values()) for r in runs)
    by_tool, differ_by_tool = {}, {}
    for r in runs:
        for k, v in r.by_tool.items():
            by_tool[k] = by_tool.get(k, 0) + v
        for k, v in r.differ_by_tool.items():
            differ_by_tool[k] = differ_by_tool.get(k, 0) + v
    print("tools listed: %s" % ", ".join(schemas))
    print("%d model sets; budgets session on %s" % (len(sets), ", ".join(budget_sets)))
    for tool in sorted(by_tool):
        print("  %-40s %6d calls%s" % (tool, by_tool[tool],
                                        ", %d differ" % differ_by_tool[tool] if tool in differ_by_tool else ""))
    print("%d calls, %d differ (%.0f s)" % (calls, differ, seconds))
    for r in runs:
        for name, side in zip("AB", r.pair.sides):
            if side.gone:
                print("server %s (%s session) stopped answering: %s" % (name, r.pair.label, side.gone))
    shown = [d for r in runs for d in r.diffs][: args.show]
    for diff in shown:
        show_difference(diff)
    return 1 if differ or any(r.broken for r in runs) else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
