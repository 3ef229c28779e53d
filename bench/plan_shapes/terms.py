"""Names every part of the harness shares: the RDF vocabulary, how the
server names model objects, what a number looks like, and how our tool
shows a term."""

import re
import sys
from pathlib import Path

BENCH = Path(__file__).resolve().parent.parent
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
NUMBER = re.compile(r"^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$")


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


class Shown:
    """How our tool writes terms: the IRIs it was seen to show (model
    objects by their id, others shortened by a prefix), and the prefixes
    learnt from them for IRIs it was not asked about."""

    collisions = ()  # numbers the data writes in several forms (see Model)

    def __init__(self, shown):
        self.shown = shown
        prefixes = {}
        for iri, text in shown.items():
            m = re.fullmatch(r"([A-Za-z][\w.-]*):(.*)", text)
            if m and text != iri and iri.endswith(m.group(2)):
                prefixes[iri[:len(iri) - len(m.group(2))]] = m.group(1)
        self.prefixes = sorted(prefixes.items(), key=lambda kv: -len(kv[0]))

    def show(self, term):
        """An Oxigraph term ("I<iri>", "B<label>", "L<lexical>", or
        "N<lexical>" for a number) as our tool writes it."""
        if term is None:
            return ""
        kind, value = term[0], term[1:]
        if kind in "LN":
            return value
        if kind == "B":
            return "_:" + value
        if value in self.shown:
            return self.shown[value]
        for ns, prefix in self.prefixes:
            if value.startswith(ns):
                return prefix + ":" + value[len(ns):]
        return "<" + value + ">"
