#!/usr/bin/env python3
"""Differential timing of the `sparql` tool against Oxigraph over generated
queries: finds the query shapes our engine answers wrongly or plans badly.

    bench/plan_shapes.py MODEL_DIR [--binary build-rel/wrenserve] [-n 3000] [--seed 1]
                         [--out FILE] [--queries FILE] [--timeout 10] [--log FILE] [--list]

The model's RDF/XML files are turned into N-Triples with rapper and aligned to
how the server names things (object IRIs, literal datatypes, one type per
object), then loaded into Oxigraph (bench/oxigraph/serve.mjs). Queries are
generated from the model's own classes and properties, so joins connect, or
read from a file of "name<TAB>text" lines. Each query runs on both sides; the
answers are compared and the timings set side by side. Listed: every
mismatch, and every query more than 3x slower than Oxigraph and over 20 ms on
our side. Exit status 1 when anything is listed.
"""

import argparse
import hashlib
import json
import math
import os
import random
import re
import statistics
import subprocess
import sys
import time
from collections import Counter, defaultdict
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from server_io import Server  # noqa: E402

BENCH = Path(__file__).resolve().parent
RDF_TYPE = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type"
RDF_NS = "http://www.w3.org/1999/02/22-rdf-syntax-ns#"
XSD = "http://www.w3.org/2001/XMLSchema#"
# How the server names model objects: a UUID id under urn:uuid:, any other id
# under its own base (src/model_graph/iri.h).
OBJECT_BASE = "http://model.wrenserve.invalid/id/"
# The base rapper reads every file under, so that objects described in
# several files meet; its IRIs are mapped to the server's afterwards.
RAPPER_BASE = "http://model.wrenserve.invalid/file"
UUID = re.compile(r"^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$")
NUMERIC_TYPES = {XSD + t for t in ("double", "float", "decimal", "integer", "int", "long", "short", "byte",
                                   "nonNegativeInteger", "positiveInteger", "unsignedInt", "unsignedLong")}


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


# ---------------------------------------------------------------------------
# N-Triples

NT_LINE = re.compile(r'^(<[^>]*>|_:\S+) <([^>]*)> (<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:@[\w-]+|\^\^<[^>]*>)?) \.$')
NT_ESCAPE = re.compile(r'\\(?:u([0-9A-Fa-f]{4})|U([0-9A-Fa-f]{8})|(.))')
NT_SIMPLE = {"t": "\t", "b": "\b", "n": "\n", "r": "\r", "f": "\f", '"': '"', "'": "'", "\\": "\\"}


def nt_unescape(text):
    def one(m):
        if m.group(1) or m.group(2):
            return chr(int(m.group(1) or m.group(2), 16))
        return NT_SIMPLE.get(m.group(3), m.group(3))
    return NT_ESCAPE.sub(one, text) if "\\" in text else text


def nt_escape(text):
    return (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
            .replace("\t", "\\t"))


def read_ntriples(path):
    """(subject, predicate, object, object is an IRI) for each triple; a
    literal as its unescaped text (rapper writes CIM values untyped)."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            m = NT_LINE.match(line)
            if not m:
                raise ValueError(f"{path}: cannot read {line[:120]}")
            s, p, o = m.group(1), m.group(2), m.group(3)
            if o.startswith('"'):
                end = o.rfind('"')
                yield s.strip("<>"), p, nt_unescape(o[1:end]), False
            else:
                yield s.strip("<>"), p, o.strip("<>"), True


def object_iri(iri):
    """The server's IRI of what rapper read as a local id under RAPPER_BASE."""
    if not iri.startswith(RAPPER_BASE + "#"):
        return iri
    ident = iri[len(RAPPER_BASE) + 1:]
    rest = ident[1:] if ident.startswith("_") else ident
    return "urn:uuid:" + rest if UUID.match(rest) else OBJECT_BASE + ident


def rapper_ntriples(model_dir, cache):
    """The model's files as rapper reads them, made once per version of the
    files and kept in the cache directory."""
    files = sorted(p for p in Path(model_dir).iterdir() if p.suffix.lower() in (".xml", ".rdf"))
    if not files:
        raise SystemExit(f"no RDF/XML files in {model_dir}")
    key = hashlib.sha1("\n".join(f"{p.name} {p.stat().st_size} {p.stat().st_mtime_ns}" for p in files)
                       .encode()).hexdigest()[:12]
    out = Path(cache) / f"{Path(model_dir).name}-{key}.nt"
    if out.exists():
        return out
    Path(cache).mkdir(parents=True, exist_ok=True)
    tmp = out.with_suffix(".tmp")
    with open(tmp, "wb") as f:
        for p in files:
            subprocess.run(["rapper", "-q", "-i", "rdfxml", "-o", "ntriples", str(p), RAPPER_BASE],
                           stdout=f, check=True)
    tmp.rename(out)
    return out


# ---------------------------------------------------------------------------
# Our server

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

    def __init__(self, binary, model_dir, timeout, runs, budget_ms, env=None):
        self.argv = [binary, "--dir", str(model_dir)]
        self.timeout = timeout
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

    def restart(self):
        self.server.proc.kill()
        self.server.proc.wait()
        self.start()

    def run(self, query, cap):
        """The answer (read with a row limit of `cap`) and the median round
        trip of the repeats, which use the tool's default limit as a client
        would."""
        # Our own deadline is the server's budget plus room for the answer;
        # a server that passes it is stuck and is started again.
        reply, first = self.call(query, cap, self.timeout + 20)
        if reply is None:
            self.restart()
            return {"kind": "timeout", "ms": first * 1000}
        text, failed = tool_text(reply)
        if failed:
            if "time budget" in text:
                return {"kind": "timeout", "ms": first * 1000}
            return {"kind": "error", "error": text, "ms": first * 1000}
        # A query slower than the budget is timed by its first run alone:
        # at that size the warm-up the repeats smooth out no longer shows.
        times = []
        while first * 1000 < self.budget_ms and len(times) < self.runs and sum(times) * 1000 < self.budget_ms:
            again, seconds = self.call(query, None, self.timeout + 20)
            if again is None:
                self.restart()
                break
            times.append(seconds)
        ms = statistics.median(times) * 1000 if times else first * 1000
        return {"kind": "answer", "text": text, "ms": ms, "first_ms": first * 1000, "runs": len(times)}


def read_model(binary, model_dir):
    """What the server makes of the model, read through the tool with room
    for whole answers: literal datatypes by predicate, the type of each
    object, how each IRI is shown, and triples by predicate."""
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
    side.close()
    return datatypes, types, dict(shown), counts


# ---------------------------------------------------------------------------
# The data Oxigraph answers over

class Model:
    """The aligned triples, the N-Triples file they are written to, and how
    our tool shows each term."""

    def __init__(self, binary, model_dir, cache):
        raw = rapper_ntriples(model_dir, cache)
        datatypes, types, self.shown, counts = read_model(binary, model_dir)
        # The server keeps one type per object, of its own class namespace,
        # where rapper has one per file that describes the object: the
        # server's types replace rapper's.
        triples = set()
        for s, p, o, is_iri in read_ntriples(raw):
            if p == RDF_TYPE:
                continue
            triples.add((object_iri(s), p, object_iri(o) if is_iri else o, is_iri))
        for s, c in types:
            triples.add((s, RDF_TYPE, c, True))
        self.triples = sorted(triples)
        self.datatypes = datatypes
        self.file = Path(cache) / (raw.stem + "-aligned.nt")
        with open(self.file, "w", encoding="utf-8") as f:
            for s, p, o, is_iri in self.triples:
                if is_iri:
                    f.write(f"<{s}> <{p}> <{o}> .\n")
                else:
                    dt = datatypes.get(p, XSD + "string")
                    f.write(f'<{s}> <{p}> "{nt_escape(o)}"' + ("" if dt == XSD + "string" else f"^^<{dt}>") + " .\n")
        # Numbers written in several forms (1 and 001): Oxigraph keeps
        # numbers by value, so to it they are one term.
        forms = defaultdict(set)
        for _, p, o, is_iri in self.triples:
            dt = datatypes.get(p)
            if not is_iri and dt in NUMERIC_TYPES and NUMBER.match(o):
                forms[(dt, float(o))].add(o)
        self.collisions = sorted({value for (_, value), lexical in forms.items() if len(lexical) > 1})
        mine = Counter(p for _, p, _, _ in self.triples)
        self.differences = sorted((p, mine.get(p, 0), counts.get(p, 0)) for p in set(mine) | set(counts)
                                  if mine.get(p, 0) != counts.get(p, 0))
        # The prefixes the tool shortens IRIs with, learnt from IRIs it showed.
        prefixes = {}
        for iri, text in self.shown.items():
            m = re.fullmatch(r"([A-Za-z][\w.-]*):(.*)", text)
            if m and text != iri and iri.endswith(m.group(2)):
                prefixes[iri[:len(iri) - len(m.group(2))]] = m.group(1)
        self.prefixes = sorted(prefixes.items(), key=lambda kv: -len(kv[0]))

    def show(self, term):
        """An Oxigraph term ("I<iri>", "L<lexical>", "B<label>") as our tool
        writes it."""
        if term is None:
            return ""
        kind, value = term[0], term[1:]
        if kind == "L":
            return value
        if kind == "B":
            return "_:b"
        if value in self.shown:
            return self.shown[value]
        for ns, prefix in self.prefixes:
            if value.startswith(ns):
                return prefix + ":" + value[len(ns):]
        return "<" + value + ">"


# ---------------------------------------------------------------------------
# The model's vocabulary

class Vocab:
    """Classes, properties and how they connect, counted from the data."""

    def __init__(self, model):
        self.cls_of = {}
        for s, p, o, _ in model.triples:
            if p == RDF_TYPE:
                self.cls_of[s] = o
        self.class_count = Counter(self.cls_of.values())
        self.classes = sorted(self.class_count)
        instances = defaultdict(list)
        for s, c in self.cls_of.items():
            instances[c].append(s)
        self.instances = {c: sorted(v) for c, v in instances.items()}
        cim = Counter(c.rsplit("#", 1)[0] + "#" for c in self.classes)
        self.cim = cim.most_common(1)[0][0]

        edges = Counter()     # (p, subject class, object class) -> triples; references between objects
        attrs = Counter()     # (class, p) -> triples; literals and IRIs that are not objects
        values = defaultdict(list)
        iri_values = defaultdict(set)
        for s, p, o, is_iri in model.triples:
            sc = self.cls_of.get(s)
            if p == RDF_TYPE or sc is None:
                continue
            if is_iri and o in self.cls_of:
                edges[(p, sc, self.cls_of[o])] += 1
            else:
                attrs[(sc, p)] += 1
                if is_iri:
                    iri_values[p].add(o)
                else:
                    values[p].append(o)
        self.edges = sorted(edges.items())
        self.out_edges, self.in_edges = defaultdict(list), defaultdict(list)
        for (p, sc, oc), n in self.edges:
            self.out_edges[sc].append((p, oc, n))
            self.in_edges[oc].append((p, sc, n))
        self.attrs = defaultdict(list)
        for (c, p), n in sorted(attrs.items()):
            self.attrs[c].append((p, n))
        self.ref_props = sorted({p for (p, _, _), _ in self.edges})
        self.prop_count = Counter(p for _, p, _, _ in model.triples)
        self.datatype = {p: model.datatypes.get(p, XSD + "string") for p in values}
        self.values = {p: sorted(set(v)) for p, v in values.items()}
        self.iri_values = {p: sorted(v) for p, v in iri_values.items()}
        self.numbers = {}
        for p, v in self.values.items():
            if self.datatype[p] in NUMERIC_TYPES:
                nums = sorted(float(x) for x in v if NUMBER.match(x))
                if nums:
                    self.numbers[p] = nums

    def kind(self, p):
        if p in self.numbers:
            return "number"
        if p in self.iri_values:
            return "iri"
        dt = self.datatype.get(p)
        if dt == XSD + "boolean":
            return "boolean"
        if dt == XSD + "string":
            return "string"
        return "other"


NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


def regex_escape(text):
    """Text as a regular expression that matches it literally (the escapes
    of XML Schema's regular expressions, a subset of Python's)."""
    return re.sub(r"([\\.^$|?*+()\[\]{}-])", r"\\\1", text)


# ---------------------------------------------------------------------------
# Query generation

LIMIT_ROWS = 100_000  # the most rows a generated group is meant to have
CROSS_ROWS = 20_000  # the most rows of a product of unconnected patterns


class Group:
    """A group being built: its elements in order, the variables it binds
    (objects with their class, values with their property) and a rough
    size."""

    def __init__(self):
        self.items = []
        self.nodes = {}   # variable -> class
        self.values = {}  # variable -> property
        self.optional = set()
        self.trailing = ""  # a VALUES block after the whole query
        self.est = 1.0

    def scope(self):
        # A UNION may bind one variable to objects in a branch and to
        # values in another.
        return sorted(self.nodes) + sorted(v for v in self.values if v not in self.nodes)

    def insert(self, item, rng, anywhere=True):
        if anywhere and self.items:
            self.items.insert(rng.randrange(len(self.items) + 1), item)
        else:
            self.items.append(item)

    def text(self):
        return " ".join(self.items)


class Generator:
    def __init__(self, vocab, seed):
        self.v = vocab
        self.rng = random.Random(seed)
        self.n = 0

    # -- names ---------------------------------------------------------------

    def var(self, stem="v"):
        self.n += 1
        return f"?{stem}{self.n}"

    def iri(self, iri):
        if iri == RDF_TYPE:
            return "rdf:type"
        if iri.startswith(self.v.cim):
            local = iri[len(self.v.cim):]
            if re.fullmatch(r"[A-Za-z_][\w.-]*[\w-]", local):
                return "cim:" + local
        return f"<{iri}>"

    def a(self):
        return self.rng.choice(["a", "a", "rdf:type"])

    def literal(self, p, value):
        dt = self.v.datatype.get(p, XSD + "string")
        text = '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r") + '"'
        return text if dt == XSD + "string" else f"{text}^^<{dt}>"

    def string(self, value):
        return '"' + value.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r") + '"'

    def instance(self, cls):
        return "<" + self.rng.choice(self.v.instances[cls]) + ">"

    def small_class(self, most=400):
        small = [c for c in self.v.classes if self.v.class_count[c] <= most]
        return self.rng.choice(small or self.v.classes)

    def start_class(self):
        """A class to start from: most often one that other objects refer
        to or that refers to others, so that joins connect."""
        linked = [c for c in self.v.classes if self.v.out_edges.get(c) or self.v.in_edges.get(c)]
        return self.rng.choice(linked if linked and self.rng.random() < 0.85 else self.v.classes)

    # -- connected patterns ------------------------------------------------------

    def walk(self, group, steps, start=None, typed=None):
        """Adds `steps` connected patterns to `group`, from `start` (a
        variable of the group) or a new variable of a class picked here."""
        rng = self.rng
        untyped = None  # a new variable whose class no pattern states
        if start is None:
            cls = self.start_class()
            start = self.var("a")
            group.nodes[start] = cls
            if typed if typed is not None else rng.random() < 0.6:
                group.est *= self.v.class_count[cls]
                group.items.append(f"{start} {self.a()} {self.iri(cls)} .")
                steps -= 1
            else:
                untyped = start
        frontier = [start]
        for _ in range(max(0, steps)):
            node = rng.choice(frontier)
            cls = group.nodes[node]
            # Untyped, the first pattern matches objects of every class that
            # has its property.
            count = 1 if node == untyped else self.v.class_count[cls]
            choices = []
            for p, oc, n in self.v.out_edges.get(cls, []):
                choices.append(("out", p, oc, n / count))
            for p, sc, n in self.v.in_edges.get(cls, []):
                choices.append(("in", p, sc, n / count))
            for p, n in self.v.attrs.get(cls, []):
                choices.append(("attr", p, None, n / count))
            if not choices:
                break
            how, p, other, fan = rng.choice(choices)
            if node == untyped:
                fan = self.v.prop_count[p]
            if group.est * fan > LIMIT_ROWS:
                continue
            group.est *= max(fan, 1e-3)
            untyped = None
            if how == "attr":
                x = self.var("x")
                group.values[x] = p
                group.items.append(f"{node} {self.iri(p)} {x} .")
                continue
            x = self.var("o")
            group.nodes[x] = other
            frontier.append(x)
            if how == "out":
                group.items.append(f"{node} {self.iri(p)} {x} .")
            else:
                group.items.append(f"{x} {self.iri(p)} {node} .")
            if rng.random() < 0.2:
                group.items.append(f"{x} {self.a()} {self.iri(other)} .")
        if untyped:  # no pattern could be added: the class must bind it
            group.est *= self.v.class_count[group.nodes[start]]
            group.items.append(f"{start} {self.a()} {self.iri(group.nodes[start])} .")
        return start

    def node(self, group, small=None):
        """A variable of the group bound to objects (one is made when there is
        none); with `small`, one of a class of at most that many objects
        when the group has one."""
        nodes = sorted(group.nodes)
        if small is not None:
            nodes = [n for n in nodes if self.v.class_count[group.nodes[n]] <= small] or nodes
        nodes = [n for n in nodes if n not in group.optional] or nodes
        if not nodes:
            return self.walk(group, self.rng.randint(1, 2))
        return self.rng.choice(nodes)

    def value_var(self, group, kinds):
        """A variable of the group bound to values of one of `kinds`; a
        pattern is added for one when the group has none."""
        have = [x for x in sorted(group.values) if self.v.kind(group.values[x]) in kinds and x not in group.optional]
        if have and self.rng.random() < 0.8:
            return have[self.rng.randrange(len(have))]
        for node in self.rng.sample(sorted(group.nodes), len(group.nodes)):
            props = [p for p, _ in self.v.attrs.get(group.nodes[node], []) if self.v.kind(p) in kinds]
            if props:
                p = self.rng.choice(props)
                x = self.var("x")
                group.values[x] = p
                group.insert(f"{node} {self.iri(p)} {x} .", self.rng)
                return x
        # No object of the group has such a value: start from one that has,
        # unless that would make a product with what the group binds.
        classes = [c for c in self.v.classes if any(self.v.kind(p) in kinds for p, _ in self.v.attrs.get(c, []))]
        if not classes or group.nodes:
            return None
        cls = self.rng.choice(classes)
        if group.est * self.v.class_count[cls] > LIMIT_ROWS:
            return None
        a = self.var("a")
        group.nodes[a] = cls
        group.est *= self.v.class_count[cls]
        p = self.rng.choice([p for p, _ in self.v.attrs[cls] if self.v.kind(p) in kinds])
        x = self.var("x")
        group.values[x] = p
        group.items.append(f"{a} {self.iri(p)} {x} .")
        return x

    def base(self, lo=1, hi=4):
        group = Group()
        self.walk(group, self.rng.randint(lo, hi))
        return group

    # -- filters ---------------------------------------------------------------

    def condition(self, group):
        """A FILTER expression over the group's variables; some keep every
        row, some none."""
        for _ in range(4):
            made = self.try_condition(group, self.rng.choice(
                ["number", "number", "string", "string", "boolean", "constant", "iri", "iri", "bound", "unbound",
                 "combined"]))
            if made:
                return made
        return self.try_condition(group, "constant")

    def try_condition(self, group, kind):
        """A condition of that kind, or None when the group has nothing it
        could be about."""
        rng = self.rng
        if kind == "number":
            x = self.value_var(group, {"number"})
            if x:
                nums = self.v.numbers[group.values[x]]
                op = rng.choice(["<", "<=", ">", ">=", "=", "!="])
                if rng.random() < 0.2:  # past every value: empties the group
                    c, op = nums[-1] + 1, rng.choice([">", ">="])
                else:
                    c = nums[rng.randrange(len(nums))]
                shown = repr(c) if c != int(c) or abs(c) > 1e15 else str(int(c))
                left = x if rng.random() < 0.7 else f"xsd:double({x})"
                return f"{left} {op} {shown}"
        if kind == "string":
            x = self.value_var(group, {"string"})
            if x:
                s = rng.choice(self.v.values[group.values[x]]) or "a"
                head = s[:rng.randint(1, 3)]
                how = rng.choice(["regex", "iregex", "strstarts", "contains", "equals", "strlen", "notregex"])
                if how == "regex":
                    return f'regex({x}, {self.string("^" + regex_escape(head))})'
                if how == "iregex":
                    return f'regex({x}, {self.string(regex_escape(head.lower()))}, "i")'
                if how == "strstarts":
                    return f"STRSTARTS({x}, {self.string(head)})"
                if how == "contains":
                    return f"CONTAINS(LCASE({x}), {self.string(head.lower())})"
                if how == "equals":
                    return f"{x} = {self.string(s)}"
                if how == "strlen":
                    return f"STRLEN({x}) > {rng.randint(1, 12)}"
                return f'!regex(STR({x}), {self.string(regex_escape(head))})'
        if kind == "boolean":
            x = self.value_var(group, {"boolean"})
            if x:
                return rng.choice([x, f"!{x}", f"{x} = true", f"{x} != false"])
        if kind == "iri" and group.nodes:
            x = self.node(group)
            cls = group.nodes[x]
            how = rng.choice(["ne", "eq", "in", "isiri", "strstarts", "sameterm"])
            if how == "ne":
                return f"{x} != {self.instance(cls)}"
            if how == "eq":
                return f"{x} = {self.instance(cls)}"
            if how == "in":
                return f"{x} IN ({', '.join(self.instance(cls) for _ in range(rng.randint(1, 4)))})"
            if how == "isiri":
                return rng.choice([f"isIRI({x})", f"!isLiteral({x})", f"isBlank({x})"])
            if how == "strstarts":
                return f'STRSTARTS(STR({x}), "urn:uuid:{rng.choice("0123456789abcdef")}")'
            other = [n for n in sorted(group.nodes) if n != x and group.nodes[n] == cls]
            if other:
                return f"sameTerm({x}, {rng.choice(other)})"
            return f"{x} != {self.instance(cls)}"
        if kind == "bound":
            node = self.node(group)
            props = [p for p, _ in self.v.attrs.get(group.nodes[node], [])]
            if props:
                x = self.var("x")
                group.values[x] = rng.choice(props)
                group.optional.add(x)
                group.insert(f"OPTIONAL {{ {node} {self.iri(group.values[x])} {x} . }}", rng)
                return rng.choice([f"BOUND({x})", f"!BOUND({x})"])
        if kind == "unbound":
            return rng.choice([f"?nowhere{self.n} > 1", f"BOUND(?nowhere{self.n})", f"!BOUND(?nowhere{self.n})"])
        if kind == "combined" and group.nodes:
            return f"({self.condition(group)}) {rng.choice(['&&', '||'])} ({self.condition(group)})"
        if kind == "constant":
            return rng.choice(["false", "true", "1 > 2", "1 = 1", "false || true"])
        return None

    def add_filter(self, group):
        group.insert(f"FILTER({self.condition(group)})", self.rng)

    # -- property paths --------------------------------------------------------

    def link(self, cls):
        """One step from objects of `cls`: (path, the class it reaches)."""
        out = self.v.out_edges.get(cls, [])
        into = self.v.in_edges.get(cls, [])
        if not out and not into:
            return None
        if out and (not into or self.rng.random() < 0.5):
            p, oc, _ = self.rng.choice(out)
            return ("link", p, False), oc
        p, sc, _ = self.rng.choice(into)
        return ("link", p, True), sc

    def path(self, cls, depth):
        """A path from objects of `cls` nested up to `depth` operators deep,
        and the class it mostly reaches (None when unknown)."""
        rng = self.rng
        if depth <= 0 or rng.random() < 0.3:
            step = self.link(cls)
            return step if step else (("neg", [(RDF_TYPE, False)]), None)
        op = rng.choice(["seq", "seq", "alt", "alt", "inv", "star", "plus", "opt", "neg"])
        if op == "seq":
            a, mid = self.path(cls, depth - 1)
            if mid is None:
                return a, None
            b, end = self.path(mid, depth - 1)
            return ("seq", a, b), end
        if op == "alt":
            a, end = self.path(cls, depth - 1)
            b, end2 = self.path(cls, depth - 1)
            return ("alt", a, b), end if end == end2 or rng.random() < 0.5 else end2
        if op == "inv":
            # ^(reverse of P) walks as P does: a path and its double inverse
            # must match the same pairs.
            a, end = self.path(cls, depth - 1)
            return ("inv", reverse(a)), end
        if op == "neg":
            props = rng.sample(self.v.ref_props, min(len(self.v.ref_props), rng.randint(1, 3)))
            return ("neg", [(p, rng.random() < 0.3) for p in props]), None
        a, end = self.path(cls, depth - 1)
        return ("mod", a, {"star": "*", "plus": "+", "opt": "?"}[op]), end

    def add_path(self, group):
        rng = self.rng
        cls = self.start_class()
        if group.nodes and (rng.random() < 0.7 or group.est * self.v.class_count[cls] * 3 > LIMIT_ROWS):
            subject = self.node(group)
            cls = group.nodes[subject]
        else:
            subject = None
        for _ in range(5):
            expr, end = self.path(cls, rng.randint(1, 3))
            if not risky(expr) or group.est <= 5:
                break
        else:
            step = self.link(cls)
            expr, end = step if step else (("neg", [(RDF_TYPE, False)]), None)
        text = show_path(expr, self)
        # A closure that can spread over the whole grid starts from one
        # object, and only in a group of few rows.
        if risky(expr) and (subject is None or self.v.class_count[cls] > 30):
            subject = self.instance(cls)
        elif subject is None:
            # Beside other patterns a path of its own is a product: it
            # starts from one object unless the group is small.
            if rng.random() < 0.25 or group.est * self.v.class_count[cls] > LIMIT_ROWS / 10:
                subject = self.instance(cls)
            else:
                subject = self.var("s")
                group.nodes[subject] = cls
                group.est *= self.v.class_count[cls]
                # Typed, as a path that may be empty pairs every node of the
                # graph with itself and a negated one matches most triples.
                group.items.append(f"{subject} {self.a()} {self.iri(cls)} .")
        choice = rng.random()
        others = [n for n in sorted(group.nodes) if end is not None and group.nodes[n] == end and n != subject]
        if choice < 0.15 and end in self.v.instances:
            obj = self.instance(end)
        elif choice < 0.3 and others:
            obj = rng.choice(others)
        else:
            obj = self.var("e")
            if end is not None:
                group.nodes[obj] = end
            else:
                group.values[obj] = None
            group.est *= 3
        group.insert(f"{subject} {text} {obj} .", rng)

    # -- EXISTS, OPTIONAL, MINUS -----------------------------------------------

    def inner(self, node, cls):
        """A small pattern about `node` for EXISTS, MINUS and OPTIONAL, with
        variables of its own."""
        rng = self.rng
        inner = Group()
        inner.nodes[node] = cls
        if rng.random() < 0.3 and (self.v.out_edges.get(cls) or self.v.in_edges.get(cls)):
            expr, end = self.path(cls, rng.randint(1, 2))
            if risky(expr):
                expr, end = self.link(cls)
            x = self.var("i")
            inner.items.append(f"{node} {show_path(expr, self)} {x} .")
            if end is not None:
                inner.nodes[x] = end
                if rng.random() < 0.4:
                    inner.items.append(f"{x} {self.a()} {self.iri(end)} .")
        else:
            self.walk(inner, rng.randint(1, 2), start=node)
        if rng.random() < 0.3 and len(inner.nodes) + len(inner.values) > 1:
            self.add_filter(inner)
        if not inner.items:
            inner.items.append(f"{node} {self.a()} {self.iri(cls)} .")
        return inner

    def add_exists(self, group):
        rng = self.rng
        word = rng.choice(["EXISTS", "NOT EXISTS"])
        if rng.random() < 0.15:  # about nothing the group binds: all or none
            cls = self.small_class()
            body = f"?u{self.n} {self.a()} {self.iri(cls)} ."
            self.n += 1
        else:
            node = self.node(group)
            inner = self.inner(node, group.nodes[node])
            if rng.random() < 0.15:
                nested = self.inner(node, group.nodes[node])
                inner.items.append(f"FILTER({rng.choice(['EXISTS', 'NOT EXISTS'])} {{ {nested.text()} }})")
            body = inner.text()
        group.insert(f"FILTER {word} {{ {body} }}", rng)

    def add_optional(self, group):
        rng = self.rng
        node = self.node(group)
        cls = group.nodes[node]
        how = rng.random()
        if how < 0.2:
            # A product inside the OPTIONAL: each row of the group meets
            # every pair of two small classes (or every object of one, the
            # other side being the row's own object).
            c1, c2 = self.small_class(20), self.small_class(20)
            x, y = self.var("p"), self.var("q")
            n1, n2 = self.v.class_count[c1], self.v.class_count[c2]
            if group.est * n1 * n2 <= LIMIT_ROWS:
                body = f"{x} {self.a()} {self.iri(c1)} . {y} {self.a()} {self.iri(c2)} ."
                bound = {x: c1, y: c2}
                group.est *= n1 * n2
            else:
                body = f"{node} {self.a()} {self.iri(cls)} . {x} {self.a()} {self.iri(c1)} ."
                bound = {x: c1} if group.est * n1 <= LIMIT_ROWS else {}
                if not bound:
                    body = f"{node} {self.a()} {self.iri(cls)} ."
                group.est *= n1 if bound else 1
            for v, c in bound.items():
                group.nodes[v] = c
                group.optional.add(v)
        else:
            inner = self.inner(node, cls)
            if how < 0.35:
                deeper = [n for n in sorted(inner.nodes) if n != node]
                if deeper:
                    nested = self.inner(deeper[0], inner.nodes[deeper[0]])
                    inner.items.append(f"OPTIONAL {{ {nested.text()} }}")
                    for v, c in nested.nodes.items():
                        inner.nodes.setdefault(v, c)
                    inner.values.update(nested.values)
            body = inner.text()
            for v, c in inner.nodes.items():
                if v not in group.nodes:
                    group.nodes[v] = c
                    group.optional.add(v)
            for v, p in inner.values.items():
                group.values[v] = p
                group.optional.add(v)
            group.est *= 2
        group.insert(f"OPTIONAL {{ {body} }}", rng, anywhere=rng.random() < 0.5)

    def add_minus(self, group):
        rng = self.rng
        if rng.random() < 0.15:  # shares no variable: removes nothing
            body = f"?m{self.n} {self.a()} {self.iri(self.small_class())} ."
            self.n += 1
        else:
            node = self.node(group)
            body = self.inner(node, group.nodes[node]).text()
        group.insert(f"MINUS {{ {body} }}", rng, anywhere=rng.random() < 0.3)

    # -- UNION -----------------------------------------------------------------

    def branch(self, node, cls, shared):
        """One UNION branch: patterns from `node`, binding `shared` too when
        it can; or an empty one now and then."""
        rng = self.rng
        r = rng.random()
        if r < 0.04:
            return "{ }", {}, {}
        if r < 0.06:
            return "{ SELECT * WHERE { } }", {}, {}
        b = Group()
        b.nodes[node] = cls
        if rng.random() < 0.35 and (self.v.out_edges.get(cls) or self.v.in_edges.get(cls)):
            expr, end = self.link(cls) if rng.random() < 0.5 else self.path(cls, 2)
            if risky(expr):
                expr, end = self.link(cls)
            target = shared if rng.random() < 0.7 else self.var("w")
            b.items.append(f"{node} {show_path(expr, self)} {target} .")
            if end is not None:
                b.nodes[target] = end
            else:
                b.values[target] = None
        else:
            self.walk(b, rng.randint(1, 2), start=node)
        if rng.random() < 0.25:
            self.add_filter(b)
        b.nodes.pop(node)
        return "{ " + b.text() + " }", b.nodes, b.values

    def add_union(self, group):
        rng = self.rng
        if group.nodes and rng.random() < 0.75:
            node = self.node(group)
            cls = group.nodes[node]
        else:
            cls = self.start_class()
            node = self.var("a")
            if group.est * self.v.class_count[cls] > LIMIT_ROWS:
                return
            group.nodes[node] = cls
            group.est *= self.v.class_count[cls]
            group.items.append(f"{node} {self.a()} {self.iri(cls)} .")
        shared = self.var("u")
        branches = []
        for _ in range(rng.choice([2, 2, 3])):
            if rng.random() < 0.15:  # a nested UNION as one branch
                inner = [self.branch(node, cls, shared) for _ in range(2)]
                text = "{ " + " UNION ".join(t for t, _, _ in inner) + " }"
                nodes = {k: v for _, n, _ in inner for k, v in n.items()}
                values = {k: v for _, _, vs in inner for k, v in vs.items()}
                branches.append((text, nodes, values))
            else:
                branches.append(self.branch(node, cls, shared))
        for _, nodes, values in branches:
            for v, c in nodes.items():
                group.nodes.setdefault(v, c)
                group.optional.add(v)
            for v, p in values.items():
                group.values.setdefault(v, p)
                group.optional.add(v)
        group.est *= len(branches)
        group.insert(" UNION ".join(t for t, _, _ in branches), rng, anywhere=rng.random() < 0.4)
        if rng.random() < 0.2:
            # A FILTER between this UNION and a second one.
            group.items.append(f"FILTER({self.condition(group)})")
            other = [self.branch(node, cls, self.var("u")) for _ in range(2)]
            group.items.append(" UNION ".join(t for t, _, _ in other))

    # -- sub-selects and VALUES --------------------------------------------------

    def add_subselect(self, group):
        rng = self.rng
        cls = self.start_class()
        # A sub-select over objects of its own is a product with the group:
        # only beside a small one.
        fresh = not group.nodes or (rng.random() < 0.2 and group.est * self.v.class_count[cls] <= LIMIT_ROWS)
        inner = Group()
        if fresh:
            node = self.var("a")
            group.nodes[node] = cls
            group.est *= self.v.class_count[cls]
            inner.items.append(f"{node} {self.a()} {self.iri(cls)} .")
        else:
            node = self.node(group)
            cls = group.nodes[node]
        inner.nodes[node] = cls
        self.walk(inner, rng.randint(1, 3), start=node)
        if rng.random() < 0.3:
            self.add_filter(inner)
        if not inner.items:
            inner.items.append(f"{node} {self.a()} {self.iri(cls)} .")
        extra = [v for v in inner.scope() if v != node and v not in inner.optional]
        shape = rng.choice(["limit", "limit", "distinct", "order", "group"])
        if shape == "group":
            n = self.var("cnt")
            counted = rng.choice(extra) if extra else "*"
            body = (f"SELECT {node} (COUNT({counted}) AS {n}) WHERE {{ {inner.text()} }} GROUP BY {node}"
                    + (f" HAVING (COUNT({counted}) > {rng.randint(0, 2)})" if rng.random() < 0.4 else ""))
            group.values[n] = None
        else:
            projected = [node] + (rng.sample(extra, 1) if extra and rng.random() < 0.5 else [])
            distinct = "DISTINCT " if shape == "distinct" or rng.random() < 0.3 else ""
            body = f"SELECT {distinct}{' '.join(projected)} WHERE {{ {inner.text()} }}"
            if shape in ("limit", "order"):
                # Ordered by every projected variable, so that the rows a
                # LIMIT keeps are the same on any engine.
                keys = [v if rng.random() < 0.6 else f"DESC({v})" for v in projected]
                body += " ORDER BY " + " ".join(keys)
            if shape == "limit":
                body += f" LIMIT {rng.choice([1, 3, 10, 50])}"
                if rng.random() < 0.2:
                    body += f" OFFSET {rng.randint(1, 5)}"
            for v in projected[1:]:
                if v in inner.nodes:
                    group.nodes[v] = inner.nodes[v]
                else:
                    group.values[v] = inner.values[v]
        group.insert("{ " + body + " }", rng)

    def add_values(self, group):
        rng = self.rng
        node = self.node(group)
        cls = group.nodes[node]
        picks = [self.instance(cls) for _ in range(rng.randint(1, 5))]
        if rng.random() < 0.3:
            picks.append(f"<{OBJECT_BASE}missing>")
        if rng.random() < 0.2:
            picks.append("UNDEF")
        vals = [x for x in sorted(group.values) if group.values[x] and self.v.kind(group.values[x]) in ("string", "number")
                and x not in group.optional]
        if vals and rng.random() < 0.3:
            x = rng.choice(vals)
            p = group.values[x]
            rows = " ".join(f"({i} {self.literal(p, rng.choice(self.v.values[p])) if rng.random() < 0.8 else 'UNDEF'})"
                            for i in picks)
            block = f"VALUES ({node} {x}) {{ {rows} }}"
        else:
            block = f"VALUES {node} {{ {' '.join(picks)} }}"
        where = rng.random()
        if where < 0.4:
            group.items.insert(0, block)
        elif where < 0.8:
            group.items.append(block)
        else:
            group.trailing = block
        group.est = min(group.est, 50 * len(picks))

    DECORATIONS = ["filter", "path", "exists", "optional", "minus", "union", "subselect", "values"]

    def decorate(self, group, name):
        getattr(self, "add_" + name)(group)

    # -- whole queries -----------------------------------------------------------

    def prologue(self, text):
        out = f"PREFIX cim: <{self.v.cim}> "
        if "rdf:" in text:
            out += f"PREFIX rdf: <{RDF_NS}> "
        if "xsd:" in text:
            out += f"PREFIX xsd: <{XSD}> "
        return out + text

    def select(self, group):
        """A SELECT over the group: a COUNT of its rows, some or all of its
        variables, or the first rows in a total order."""
        rng = self.rng
        where = group.text()
        tail = " " + group.trailing if group.trailing else ""
        scope = group.scope()
        r = rng.random()
        if r < 0.4 or not scope:
            return f"SELECT (COUNT(*) AS ?n) WHERE {{ {where} }}{tail}"
        picked = rng.sample(scope, min(len(scope), rng.randint(1, 3)))
        distinct = "DISTINCT " if rng.random() < 0.3 else ""
        if r < 0.7:
            return f"SELECT {distinct}{' '.join(picked)} WHERE {{ {where} }}{tail}"
        if r < 0.8 and group.est < 20_000:
            return f"SELECT * WHERE {{ {where} }}{tail}"
        keys = [v if rng.random() < 0.7 else f"DESC({v})" for v in picked]
        return (f"SELECT {distinct}{' '.join(picked)} WHERE {{ {where} }} ORDER BY {' '.join(keys)} "
                f"LIMIT {rng.choice([1, 5, 20, 100])}{tail}")

    def aggregate(self, group):
        rng = self.rng
        where = group.text()
        keys = [n for n in sorted(group.nodes) if n not in group.optional]
        nums = [x for x in sorted(group.values) if group.values[x] in self.v.numbers]
        strings = [x for x in sorted(group.values) if group.values[x] and self.v.kind(group.values[x]) == "string"]
        aggs = []
        for _ in range(rng.randint(1, 3)):
            how = rng.choice(["count", "countd", "num", "num", "concat"])
            if how == "count":
                aggs.append(("COUNT(*)", "n"))
            elif how == "countd" and group.scope():
                aggs.append((f"COUNT(DISTINCT {rng.choice(group.scope())})", "nd"))
            elif how == "num" and nums:
                fn = rng.choice(["SUM", "AVG", "MIN", "MAX"])
                aggs.append((f"{fn}(xsd:double({rng.choice(nums)}))", fn.lower()))
            elif how == "concat" and strings:
                aggs.append((f'GROUP_CONCAT(DISTINCT {rng.choice(strings)}; separator="|")', "concat"))
            else:
                aggs.append(("COUNT(*)", "n"))
        named = [(e, f"?{stem}{i}") for i, (e, stem) in enumerate(aggs)]
        projection = " ".join(f"({e} AS {v})" for e, v in named)
        by = rng.sample(keys, min(len(keys), rng.choice([0, 1, 1, 2]))) if keys else []
        if by and rng.random() < 0.3:
            # Grouped by the class of an object, as a census does.
            c = self.var("c")
            where += f" {by[0]} a {c} ."
            by = [c]
        tail = " " + group.trailing if group.trailing else ""
        if not by:
            return f"SELECT {projection} WHERE {{ {where} }}{tail}"
        text = f"SELECT {' '.join(by)} {projection} WHERE {{ {where} }} GROUP BY {' '.join(by)}"
        if rng.random() < 0.3:
            e, _ = named[0]
            text += f" HAVING ({e} > {rng.randint(0, 3)})"
        if rng.random() < 0.6:
            # The aggregate first, then every key: a total order.
            e, v = rng.choice(named)
            text += f" ORDER BY DESC({v}) {' '.join(by)} LIMIT {rng.choice([1, 5, 10])}"
        return text + tail

    def query(self, family):
        rng = self.rng
        if family == "bgp":
            group = self.base(2, 5)
        elif family == "cross":
            # Two groups of patterns that share no variable.
            group, second = Group(), Group()
            self.walk(group, rng.randint(1, 2), typed=True)
            self.walk(second, rng.randint(1, 2), typed=True)
            if group.est * second.est > CROSS_ROWS:  # a small class as the second
                c = self.small_class(30)
                x = self.var("a")
                second = Group()
                second.nodes[x] = c
                second.est = self.v.class_count[c]
                second.items.append(f"{x} a {self.iri(c)} .")
            group.items += second.items
            group.nodes.update(second.nodes)
            group.values.update(second.values)
            group.est *= second.est
        else:
            group = self.base(1, 3)
        if family in self.DECORATIONS:
            for _ in range(rng.choice([1, 1, 1, 2])):
                self.decorate(group, family)
        if rng.random() < 0.35:
            self.decorate(group, rng.choice(self.DECORATIONS))
        if family == "aggregate":
            if rng.random() < 0.5:
                self.decorate(group, rng.choice(self.DECORATIONS))
            text = self.aggregate(group)
        elif family == "ask":
            text = f"ASK {{ {group.text()} }}" + (" " + group.trailing if group.trailing else "")
        elif family == "construct":
            nodes = sorted(group.nodes)
            template = []
            for _ in range(rng.randint(1, 2)):
                s = rng.choice(nodes)
                o = rng.choice(group.scope())
                template.append(f"{s} <http://example.org/shape#linked> {o} .")
            text = f"CONSTRUCT {{ {' '.join(template)} }} WHERE {{ {group.text()} }}"
            text += " " + group.trailing if group.trailing else ""
        else:
            text = self.select(group)
        return self.prologue(text)


def show_path(expr, gen):
    kind = expr[0]
    if kind == "link":
        return ("^" if expr[2] else "") + gen.iri(expr[1])
    if kind == "neg":
        items = [("^" if inv else "") + gen.iri(p) for p, inv in expr[1]]
        return "!" + (items[0] if len(items) == 1 and not expr[1][0][1] else "(" + "|".join(items) + ")")
    if kind == "seq":
        return f"{group_path(expr[1], gen)}/{group_path(expr[2], gen)}"
    if kind == "alt":
        return f"{group_path(expr[1], gen)}|{group_path(expr[2], gen)}"
    if kind == "inv":
        return "^" + group_path(expr[1], gen)
    return group_path(expr[1], gen) + expr[2]


def group_path(expr, gen):
    text = show_path(expr, gen)
    return text if expr[0] in ("link", "neg") and not text.startswith("^") else f"({text})"


def reverse(expr):
    """The path that walks `expr` backwards."""
    kind = expr[0]
    if kind == "link":
        return ("link", expr[1], not expr[2])
    if kind == "neg":
        return ("neg", [(p, not inv) for p, inv in expr[1]])
    if kind == "seq":
        return ("seq", reverse(expr[2]), reverse(expr[1]))
    if kind == "alt":
        return ("alt", reverse(expr[1]), reverse(expr[2]))
    if kind == "inv":
        return expr[1]
    return ("mod", reverse(expr[1]), expr[2])


def zero_length(expr):
    """True for a path that may take no step."""
    kind = expr[0]
    if kind == "mod":
        return expr[2] in "*?" or zero_length(expr[1])
    if kind == "alt":
        return zero_length(expr[1]) or zero_length(expr[2])
    if kind == "seq":
        return zero_length(expr[1]) and zero_length(expr[2])
    if kind == "inv":
        return zero_length(expr[1])
    return False


def risky(expr):
    """True for a path holding a closure that may spread over much of the
    grid: one over more than a single step one way."""
    kind = expr[0]
    if kind == "mod" and expr[2] in "*+":
        inner = expr[1]
        one_way = inner[0] == "link" or (inner[0] == "alt" and all(x[0] == "link" for x in inner[1:])
                                         and inner[1][2] == inner[2][2])
        if not one_way:
            return True
    if kind in ("seq", "alt"):
        return risky(expr[1]) or risky(expr[2])
    if kind in ("inv", "mod"):
        return risky(expr[1])
    return False


FAMILIES = ["bgp", "bgp", "cross", "filter", "filter", "path", "path", "path", "exists", "optional", "minus",
            "union", "union", "subselect", "values", "aggregate", "aggregate", "construct", "ask"]


def generate(vocab, count, seed):
    gen = Generator(vocab, seed)
    out = []
    for i in range(count):
        family = gen.rng.choice(FAMILIES)
        out.append((f"q{i:05d}-{family}", gen.query(family)))
    return out


# ---------------------------------------------------------------------------
# Oxigraph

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


# ---------------------------------------------------------------------------
# Comparing answers

def scan(text):
    """The query text with IRIs and strings blanked out, so that keywords
    and operators can be looked for."""
    return re.sub(r'<[^<>"{}|^`\s]*>|"(?:[^"\\]|\\.)*"', lambda m: " " * len(m.group(0)), text)


def top_level(text):
    """The group of the query outside every brace."""
    out, depth = [], 0
    for ch in scan(text):
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def form_of(text):
    body = re.sub(r"(?is)^\s*(PREFIX\s+\S*:\s*<[^>]*>\s*|BASE\s*<[^>]*>\s*)*", "", text)
    m = re.match(r"(?i)\s*(SELECT|ASK|CONSTRUCT|DESCRIBE)", body)
    return m.group(1).upper() if m else "SELECT"


def has_alternative(text):
    return bool(re.search(r"(?<!\|)\|(?!\|)", scan(text)))


def has_aggregate(text):
    return bool(re.search(r"(?i)\b(COUNT|SUM|AVG|MIN|MAX|GROUP_CONCAT|SAMPLE)\s*\(", scan(text)))


def cell_key(name, value):
    """A value as compared: numbers by value, the parts of a GROUP_CONCAT in
    any order."""
    if NUMBER.match(value):
        return "#" + f"{float(value):.12g}"
    if value in ("INF", "-INF", "NaN"):
        return "#" + value
    if name.startswith("concat"):
        return "|".join(sorted(cell_key("", group) for group in value.split("|")))
    return value


def literal_kind(value):
    """What a shown value is, as far as ordering goes."""
    if NUMBER.match(value):
        return "number"
    if value in ("true", "false"):
        return "boolean"
    return "other"


def abbreviate(rows, most=5):
    text = "; ".join("\t".join(r) if isinstance(r, tuple) else str(r) for r in list(rows)[:most])
    return text + (f"; ... ({len(rows)} in all)" if len(rows) > most else "")


def aliases_of(outer, functions):
    """The variables `(F(...) AS ?v)` binds, F one of `functions` (a regex
    alternation of aggregate names)."""
    return set(re.findall(r"(?is)\(\s*(?:" + functions + r")\s*\((?:(?!\bAS\b).)*?\bAS\s+\?(\w+)", outer))


def difference(query, text, oxi, model, cap, as_sets=False):
    """How our answer text and Oxigraph's answer differ: ("agree", ""),
    ("tolerated", why) or ("differ", what). With `as_sets`, rows are
    compared without their repeats."""
    form = form_of(query)
    if form == "ASK":
        if (text.strip() == "true") == oxi.get("boolean"):
            return "agree", ""
        return "differ", f"ASK: ours {text.strip()}, Oxigraph {str(oxi.get('boolean')).lower()}"
    if form == "CONSTRUCT":
        triples, count, shown = parse_construct(text)
        if count != oxi["count"]:
            return "differ", f"CONSTRUCT: ours {count} triples, Oxigraph {oxi['count']}"
        if triples is None or shown < count or oxi["count"] > cap:
            return "agree", ""
        a = Counter(tuple(cell_key("", x) for x in t) for t in triples)
        b = Counter(tuple(cell_key("", model.show(x)) for x in t) for t in oxi.get("triples", []))
        if a == b:
            return "agree", ""
        return "differ", (f"CONSTRUCT triples differ: ours only {abbreviate(list(a - b))} | "
                          f"Oxigraph only {abbreviate(list(b - a))}")

    names, rows, count, shown = parse_select(text)
    whole = rows is not None and shown == count and oxi["count"] <= cap
    outer = top_level(query)
    extremes = aliases_of(outer, "MIN|MAX")
    # Oxigraph gives no row at all for an aggregate over a group it proves
    # empty (FILTER(false)); the one group of no rows is still a row (or as
    # many as a trailing VALUES joins it to).
    if count >= 1 and oxi["count"] == 0 and rows and all(v in ("0", "") for r in rows for v in r) \
            and has_aggregate(outer) and not re.search(r"(?i)\bGROUP\s+BY\b", outer):
        return "tolerated", "no row from the reference for an aggregate over a group it finds empty"
    if not whole:
        if count == oxi["count"]:
            return "agree", ""  # too many rows to compare: the counts agree
        return "differ", f"ours {count} rows, Oxigraph {oxi['count']}"
    theirs = [tuple(model.show(r.get(name)) for name in names) for r in oxi["rows"]]
    key = lambda row: tuple(cell_key(n, v) for n, v in zip(names, row))  # noqa: E731
    a, b = Counter(map(key, rows)), Counter(map(key, theirs))
    order = re.search(r"(?i)\bORDER\s+BY\b(.*?)(\bLIMIT\b|\bOFFSET\b|$)", outer)
    keys = set(re.findall(r"\?(\w+)", order.group(1))) if order else set()
    if a != b or (order and [key(r) for r in rows] != [key(r) for r in theirs]):
        # GROUP_CONCAT joins a group's values in an order each engine picks,
        # so the joined texts, and an order by them, are each engine's own.
        concats = aliases_of(outer, "GROUP_CONCAT")
        if keys & concats:
            return "tolerated", "ORDER BY a GROUP_CONCAT, whose order of values is each engine's own"
        # MIN and MAX differ where a group has errors (see below): so does an order by them.
        cols = [i for i, n in enumerate(names) if n in extremes and n in keys]
        if cols and any(r[i] == "" for r in rows + theirs for i in cols):
            return "tolerated", "ORDER BY a MIN or MAX over errors: ours skips them, the reference gives no value"
        # The order between literals of different kinds (a number and a
        # text) is each engine's own; a LIMIT then keeps other rows.
        for i, name in enumerate(names):
            kinds = {literal_kind(r[i]) for r in rows + theirs if r[i]}
            if name in keys and len(kinds - {"other"}) + ("other" in kinds) > 1:
                return "tolerated", "ORDER BY over numbers and texts together"
    if as_sets:
        limited = bool(re.search(r"(?i)\bLIMIT\b", scan(query)))
        if set(a) == set(b) or (limited and (set(a) <= set(b) or set(b) <= set(a))):
            return "agree", ""
    elif a == b:
        if order and [key(r) for r in rows] != [key(r) for r in theirs]:
            # Rows can only come in another order when the keys tie, and
            # tied rows are equal when every column is a key.
            if set(names) <= keys:
                return "differ", f"rows in another order: ours {abbreviate(rows)} | Oxigraph {abbreviate(theirs)}"
            return "tolerated", "rows tied in ORDER BY come in another order"
        return "agree", ""
    elif set(a) == set(b):
        # Oxigraph keeps numbers by value: "1.0" and "1" are one term there.
        forms = defaultdict(set)
        for r in rows:
            forms[key(r)].add(r)
        if any(len(v) > 1 for v in forms.values()):
            return "tolerated", "numbers of different forms merged by value"
    # MIN and MAX skip the values that are errors or unbound here (a lenient
    # reading kept on purpose); Oxigraph gives the whole aggregate no value.
    masked_cols = [i for i, n in enumerate(names) if n in extremes]
    if masked_cols and any(r[i] == "" for r in theirs for i in masked_cols):
        hide = lambda row: tuple("*" if i in masked_cols else v for i, v in enumerate(key(row)))  # noqa: E731
        if Counter(map(hide, rows)) == Counter(map(hide, theirs)):
            return "tolerated", "MIN or MAX over errors: ours skips them, the reference gives no value"
    # A HAVING on such a MIN or MAX keeps a group here that it drops there.
    if re.search(r"(?is)\bHAVING\b.*\b(MIN|MAX)\s*\(", outer) and (set(b) <= set(a) or set(a) <= set(b)):
        return "tolerated", "HAVING on a MIN or MAX over errors: ours skips them, the reference gives no value"
    detail = f"ours only {abbreviate(list((a - b).elements()))} | Oxigraph only {abbreviate(list((b - a).elements()))}"
    if count != oxi["count"]:
        return "differ", f"ours {count} rows, Oxigraph {oxi['count']}: {detail}"
    # Sums of doubles depend on the order the values are added in.
    def rounded(row):
        out = []
        for v in key(row):
            try:
                out.append(f"{float(v[1:]):.6g}" if v.startswith("#") else v)
            except ValueError:
                out.append(v)
        return tuple(out)
    if re.search(r"(?i)\b(SUM|AVG)\s*\(", outer) and Counter(map(rounded, rows)) == Counter(map(rounded, theirs)):
        return "tolerated", "sums of doubles added in another order (equal to 6 digits)"
    masked = lambda row: tuple("#" if v.startswith("#") else v for v in key(row))  # noqa: E731
    if Counter(map(masked, rows)) == Counter(map(masked, theirs)):
        return "differ", f"numbers differ: {detail}"
    return "differ", f"rows differ: {detail}"


def compare(query, ours, oxi, model, our_side, oxi_side, cap):
    """('agree' | 'tolerated' | 'mismatch' | 'rejected' | 'crashed' | 'unknown', detail)."""
    if ours["kind"] == "timeout" or oxi["kind"] == "timeout":
        return "unknown", "timed out"
    if ours["kind"] == "error" and oxi["kind"] == "error":
        return "rejected", f"ours: {ours['error'][:200]} / Oxigraph: {oxi['error'][:200]}"
    if ours["kind"] == "error":
        return "mismatch", f"ours failed: {ours['error'][:300]}"
    if oxi["kind"] == "error":
        # A panic inside Oxigraph (seen on sorts over terms of mixed kinds)
        # says nothing of our answer.
        if re.search(r"unreachable|panicked|worker died|process ended", oxi["error"]):
            return "crashed", f"Oxigraph crashed: {oxi['error'][:200]}"
        return "mismatch", f"Oxigraph failed where we answered: {oxi['error'][:300]}"
    verdict, detail = difference(query, ours["text"], oxi, model, cap)
    if verdict != "differ":
        return verdict, detail
    if has_alternative(query):
        # Oxigraph merges the repeats an alternative path gives (p|q as a
        # set): with every such path written out as a UNION it keeps them.
        written_out = expand_alternatives(query)
        if written_out:
            # Written out, a path may take Oxigraph much longer than as
            # written: it gets more time, as only its answer counts here.
            again = oxi_side.run(written_out, cap, timeout=6 * oxi_side.timeout)
            if again["kind"] not in ("error", "timeout") and \
                    difference(query, ours["text"], again, model, cap)[0] != "differ":
                return "tolerated", "alternative path duplicates (agrees with the paths written out as UNIONs)"
        elif not has_aggregate(query):
            if difference(query, ours["text"], oxi, model, cap, as_sets=True)[0] == "agree":
                return "tolerated", "alternative path duplicates (same distinct rows)"
            if same_distinct_count(query, model, our_side, oxi_side):
                return "tolerated", "alternative path duplicates (same number of distinct rows)"
    # Merged numbers change how many rows there are, or counts; nothing else.
    if detail.startswith(("ours ", "CONSTRUCT: ours", "numbers differ")) and \
            same_without_collisions(query, model, our_side, oxi_side, cap):
        return "tolerated", f"numbers of different forms merged by value: {detail[:80]}"
    return "mismatch", detail


def blank_strings(text):
    return re.sub(r'"(?:[^"\\]|\\.)*"', lambda m: " " * len(m.group(0)), text)


PATH_TRIPLE = re.compile(r'(?<=[\s{.])(\?\w+|<[^<>\s]*>)\s+([^\s"{}?][^\s"{}]*)\s+(\?\w+|<[^<>\s]*>)\s*\.')
PATH_TOKEN = re.compile(r"<[^>]*>|[A-Za-z][\w-]*:(?:[\w.-]*[\w-])?|a(?![\w:])|[\^/|()*+?!]")


RDF_TYPE_REF = f"<{RDF_TYPE}>"


def parse_path(text):
    """A property path as a tree: ("link", iri), ("atom", text) for a
    closure or optional step, kept whole; ("neg", [(iri, inverse), ..]) for
    a negated set, ("inv", x), ("seq", [..]), ("alt", [..]); None when the
    text is not a path this reads."""
    tokens = PATH_TOKEN.findall(text)
    if "".join(tokens) != text:
        return None
    pos = 0

    def peek():
        return tokens[pos] if pos < len(tokens) else None

    def take():
        nonlocal pos
        pos += 1
        return tokens[pos - 1]

    def alternatives():
        items = [sequence()]
        while peek() == "|":
            take()
            items.append(sequence())
        return items[0] if len(items) == 1 else ("alt", items)

    def sequence():
        items = [element()]
        while peek() == "/":
            take()
            items.append(element())
        return items[0] if len(items) == 1 else ("seq", items)

    def element():
        inverse = peek() == "^"
        if inverse:
            take()
        x = primary()
        if peek() in ("*", "+", "?"):
            x = ("atom", wrap_path(x) + take())
        return ("inv", x) if inverse else x

    def primary():
        tok = take()
        if tok == "(":
            x = alternatives()
            if take() != ")":
                raise ValueError
            return x
        if tok == "!":
            members = []
            group = peek() == "("
            if group:
                take()
            while True:
                inverse = peek() == "^"
                if inverse:
                    take()
                iri = take()
                if iri in "^/|()*+?!":
                    raise ValueError
                members.append((RDF_TYPE_REF if iri == "a" else iri, inverse))
                if not group or take() == ")":
                    break
            return ("neg", members)
        if tok in "^/|)*+?":
            raise ValueError
        return ("link", tok)

    try:
        tree = alternatives()
    except (ValueError, IndexError, TypeError):
        return None
    return tree if pos == len(tokens) else None


def path_text(x):
    kind = x[0]
    if kind in ("link", "atom"):
        return x[1]
    if kind == "neg":
        return "!(" + "|".join(("^" if inverse else "") + iri for iri, inverse in x[1]) + ")"
    if kind == "inv":
        return "^" + wrap_path(x[1])
    return ("/" if kind == "seq" else "|").join(wrap_path(y) for y in x[1])


def wrap_path(x):
    return x[1] if x[0] == "link" else f"({path_text(x)})"


def expand_alternatives(query):
    """The query with each path holding an alternative written out as a
    UNION of plain patterns (sequences joined through new variables), so
    that every way through the path gives a row; None when there is none
    or a path cannot be read."""
    fresh = iter(range(1, 10 ** 6))

    def ways(s, x, o):
        kind = x[0]
        if kind in ("link", "atom"):
            return [[f"{s} {x[1]} {o} ."]]
        if kind == "neg":
            # A negated set is a pattern over any other predicate, one way
            # for those written forward and one for those written inverse.
            out = []
            for inverse in (False, True):
                iris = [iri for iri, inv in x[1] if inv == inverse]
                if iris:
                    p = f"?path_not{next(fresh)}"
                    a, b = (o, s) if inverse else (s, o)
                    out.append([f"{a} {p} {b} .", f"FILTER({p} NOT IN ({', '.join(iris)}))"])
            return out
        if kind == "inv":
            return ways(o, x[1], s)
        if kind == "alt":
            return [w for y in x[1] for w in ways(s, y, o)]
        out, left = [[]], s
        for i, y in enumerate(x[1]):
            right = o if i == len(x[1]) - 1 else f"?path_step{next(fresh)}"
            out = [a + b for a in out for b in ways(left, y, right)]
            left = right
        return out

    text, changed = query, False
    for m in reversed(list(PATH_TRIPLE.finditer(blank_strings(query)))):
        path = query[m.start(2):m.end(2)]
        if "|" not in path.replace("||", ""):
            continue
        tree = parse_path(path)
        if tree is None:
            return None
        branches = ways(query[m.start(1):m.end(1)], tree, query[m.start(3):m.end(3)])
        if len(branches) > 64:
            return None
        if len(branches) == 1:
            replaced = " ".join(branches[0])
        else:
            replaced = " UNION ".join("{ " + " ".join(b) + " }" for b in branches)
        text = text[:m.start()] + replaced + text[m.end():]
        changed = True
    return text if changed else None


def same_without_collisions(query, model, our_side, oxi_side, cap):
    """True when the answers' sizes agree once no variable holds a number
    the data writes in several forms."""
    if not model.collisions:
        return False
    spans, depth, start = [], 0, 0
    for i, ch in enumerate(scan(query)):
        if ch == "{":
            if depth == 0:
                start = i
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                spans.append((start, i))
    if not spans:
        return False
    _, end = spans[1] if form_of(query) == "CONSTRUCT" and len(spans) > 1 else spans[0]
    names = sorted(set(re.findall(r"\?(\w+)", scan(query))))
    # An unbound variable makes the test an error, which COALESCE turns into
    # keeping the row.
    tests = [f"COALESCE(!(isNumeric(?{v}) && ?{v} = {c!r}), true)" for v in names for c in model.collisions]
    if not tests:
        return False
    changed = query[:end] + f" FILTER({' && '.join(tests)}) " + query[end:]
    a = our_side.run(changed, cap)
    b = oxi_side.run(changed, cap)
    if a["kind"] != "answer" or b["kind"] in ("error", "timeout"):
        return False
    return difference(changed, a["text"], b, model, cap)[0] != "differ"


def same_distinct_count(query, model, our_side, oxi_side):
    """True when both sides count as many distinct rows of a plain SELECT."""
    m = re.search(r"(?i)\bSELECT\b(\s+(DISTINCT|REDUCED)\b)?", query)
    if not m or form_of(query) != "SELECT" or re.search(r"(?i)\bLIMIT\b", top_level(query)):
        return False
    wrapped = f"{query[:m.start()]}SELECT (COUNT(*) AS ?n_distinct) WHERE {{ SELECT DISTINCT{query[m.end():]} }}"
    a, b = our_side.run(wrapped, 10), oxi_side.run(wrapped, 10)
    if a["kind"] != "answer" or b["kind"] != "select" or not b["rows"]:
        return False
    _, rows, _, _ = parse_select(a["text"])
    return bool(rows) and rows[0][0] == model.show(b["rows"][0].get("n_distinct"))


# ---------------------------------------------------------------------------
# Running and reporting

def read_queries(path):
    out = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, _, text = line.partition("\t")
        out.append((name, text) if text else (f"q{len(out):05d}", name))
    return out


def show_ms(result):
    if result["kind"] == "timeout":
        return "timeout"
    return f"{result.get('ms', 0):.1f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("model_dir", help="a directory of CIM RDF/XML files")
    ap.add_argument("--binary", default="build-rel/wrenserve", help="the server (a Release build)")
    ap.add_argument("-n", "--count", type=int, default=3000, help="queries to generate")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--queries", help="run the queries of this file (name<TAB>text a line) instead")
    ap.add_argument("--out", help="write the listed queries here, to be run again with --queries")
    ap.add_argument("--cache", default="/tmp/wrenserve-plan-shapes", help="where the N-Triples are kept")
    ap.add_argument("--timeout", type=float, default=10, help="seconds a query may take on either side")
    ap.add_argument("--cap", type=int, default=1000, help="answers up to this many rows are compared row by row")
    ap.add_argument("--runs", type=int, default=5, help="timed runs after the first (fewer for slow queries)")
    ap.add_argument("--budget", type=float, default=300,
                    help="ms the timed runs of one query may take; a slower query is timed by its first run")
    ap.add_argument("--serial", action="store_true",
                    help="run each query on one side after the other (default: on both at once)")
    ap.add_argument("--log", help="write one line per query here: name, verdict, our ms, Oxigraph ms, detail")
    ap.add_argument("--list", action="store_true", help="print the queries and stop")
    args = ap.parse_args()

    began = time.monotonic()
    if not Path(args.binary).exists():
        raise SystemExit(f"no server at {args.binary}")
    model = Model(args.binary, args.model_dir, args.cache)
    log(f"model: {len(model.triples)} triples, Oxigraph reads {model.file}")
    for p, mine, theirs in model.differences:
        log(f"warning: {p}: {mine} triples for Oxigraph, {theirs} in our server")
    if args.queries:
        queries = read_queries(args.queries)
    else:
        queries = generate(Vocab(model), args.count, args.seed)
    if args.list:
        for name, text in queries:
            print(f"{name}\t{text}")
        return 0

    ours = OurSide(args.binary, args.model_dir, args.timeout, args.runs, args.budget)
    oxi = OxigraphSide(model.file, args.timeout, args.runs, args.budget)
    log(f"ready after {time.monotonic() - began:.1f} s; {len(queries)} queries")
    results = []
    log_file = open(args.log, "w", encoding="utf-8") if args.log else None
    both = ThreadPoolExecutor(1)
    for i, (name, text) in enumerate(queries):
        if args.serial:
            a = ours.run(text, args.cap)
            b = oxi.run(text, args.cap)
        else:
            # Each side waits on its own process, so both run at once.
            pending = both.submit(ours.run, text, args.cap)
            b = oxi.run(text, args.cap)
            a = pending.result()
        verdict, detail = compare(text, a, b, model, ours, oxi, args.cap)
        detail = " ".join(detail.split("\n"))
        results.append((name, text, a, b, verdict, detail))
        if log_file:
            log_file.write(f"{name}\t{verdict}\t{show_ms(a)}\t{show_ms(b)}\t{detail}\n")
            log_file.flush()
        if (i + 1) % 100 == 0:
            bad = sum(1 for r in results if r[4] == "mismatch")
            log(f"{i + 1}/{len(queries)} after {time.monotonic() - began:.0f} s, {bad} mismatches")
    ours.close()
    oxi.close()
    if log_file:
        log_file.close()
    return report(results, args, time.monotonic() - began)


def report(results, args, seconds):
    slow, both_slow = [], []
    for name, text, a, b, verdict, detail in results:
        if a["kind"] == "timeout" and b["kind"] == "timeout":
            both_slow.append((name, text, a, b))
            continue
        if a["kind"] == "timeout":
            slow.append((math.inf, name, text, a, b))
            continue
        if a["kind"] == "error" or b["kind"] == "error":
            continue
        oxi_ms = args.timeout * 1000 if b["kind"] == "timeout" else b["ms"]
        ratio = a["ms"] / max(oxi_ms, 0.001)
        if ratio > 3 and a["ms"] > 20:
            slow.append((ratio, name, text, a, b))
    slow.sort(key=lambda s: (-s[0], -s[3].get("ms", 0)))
    mismatches = [r for r in results if r[4] == "mismatch"]
    tolerated = [r for r in results if r[4] == "tolerated"]
    rejected = [r for r in results if r[4] == "rejected"]
    crashed = [r for r in results if r[4] == "crashed"]

    print(f"queries run: {len(results)} in {seconds:.0f} s")
    timed = [(r[2]["ms"], r[3]["ms"]) for r in results if r[2]["kind"] == "answer" and "ms" in r[3]
             and r[3]["kind"] not in ("error", "timeout")]
    if timed:
        mine, theirs = [t[0] for t in timed], [t[1] for t in timed]
        print(f"timed on both sides: {len(timed)}; ours total {sum(mine) / 1000:.1f} s, median {statistics.median(mine):.2f} ms;"
              f" Oxigraph total {sum(theirs) / 1000:.1f} s, median {statistics.median(theirs):.2f} ms;"
              f" median ratio {statistics.median(m / max(t, 0.001) for m, t in timed):.2f}")
    verdicts = Counter(r[4] for r in results)
    print("answers: " + ", ".join(f"{k} {v}" for k, v in sorted(verdicts.items())))
    for reason, n in Counter(r[5].split(":")[0] for r in tolerated).most_common():
        print(f"  tolerated: {reason} ({n})")

    print(f"\nMISMATCHES: {len(mismatches)}")
    for name, text, a, b, _, detail in mismatches:
        print(f"- {name}: {detail}\n  {text}")
    print(f"\nSLOW (over 3x Oxigraph and over 20 ms on our side): {len(slow)}")
    for ratio, name, text, a, b in slow:
        r = "timeout" if math.isinf(ratio) else f"{ratio:.1f}x"
        print(f"- {name}: ours {show_ms(a)} ms, Oxigraph {show_ms(b)} ms, {r}\n  {text}")
    oxi_only = sum(1 for r in results if r[3]["kind"] == "timeout" and r[2]["kind"] != "timeout")
    if oxi_only:
        print(f"\ntimed out on Oxigraph only (not listed): {oxi_only}")
    if both_slow:
        print(f"\ntimed out on both sides (not listed): {len(both_slow)}")
        for name, text, _, _ in both_slow:
            print(f"- {name}\n  {text}")
    if crashed:
        print(f"\nOxigraph crashed (not listed): {len(crashed)}")
        for name, text, _, _, _, detail in crashed:
            print(f"- {name}: {detail}\n  {text}")
    if rejected:
        print(f"\nrejected by both engines (not listed): {len(rejected)}")
        for name, text, _, _, _, detail in rejected:
            print(f"- {name}: {detail}\n  {text}")

    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(f"# {args.model_dir}: {len(mismatches)} mismatches, {len(slow)} slow, of {len(results)} queries\n")
            for name, text, a, b, _, detail in mismatches:
                f.write(f"# MISMATCH {detail}\n{name}\t{text}\n")
            for ratio, name, text, a, b in slow:
                r = "timeout" if math.isinf(ratio) else f"{ratio:.1f}x"
                f.write(f"# SLOW ours {show_ms(a)} ms, Oxigraph {show_ms(b)} ms, {r}\n{name}\t{text}\n")
    return 1 if mismatches or slow else 0


if __name__ == "__main__":
    sys.exit(main())
