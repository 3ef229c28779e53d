"""The model's classes and properties, and how they connect, counted from
its triples: what the generated queries are made of."""

from collections import Counter, defaultdict

from ..terms import NUMBER, NUMERIC_TYPES, RDF_TYPE, XSD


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
        # Triples per object of each class, rdf:type included: what a pattern
        # with a variable predicate multiplies a row of that class by.
        out = Counter(self.cls_of.get(s) for s, _, _, _ in model.triples)
        self.out_degree = {c: out[c] / n for c, n in self.class_count.items()}
        self.triple_count = len(model.triples)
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

