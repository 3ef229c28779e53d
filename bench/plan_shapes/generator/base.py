"""What every family of generated queries builds on: a group of patterns
being made, fresh names, and connected walks over the model's references."""

import random
import re

from ..terms import RDF_TYPE, XSD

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


class Base:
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
