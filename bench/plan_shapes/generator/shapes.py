"""Families that make whole queries of one shape each, aimed at plans that
go wrong on the shape rather than on the data: chains of OPTIONALs off one
variable, OPTIONAL and MINUS groups with an unconnected or empty part,
paths with free ends where one row is enough, joins of a group with a
long run of operators, and products under MINUS and OPTIONAL.

Their sizes are estimated from the vocabulary so that most stay small; a
few on purpose are not, and only the time budget ends them."""

import re

from ..terms import RDF_TYPE
from .base import LIMIT_ROWS, Group

# The most rows of the product a MINUS or OPTIONAL is put over.
PRODUCT_ROWS = 400_000

# A literal no property of the model holds: a pattern asking for it is empty.
ABSENT = '"zz-absent"'


class Shapes:
    SHAPES = ("optional_chain", "hollow_group", "free_path", "many_ops", "minus_products")

    # -- helpers -------------------------------------------------------------------

    def functional_attrs(self, cls):
        """Properties of `cls` that no object has twice (a value for each
        row at most), most common first."""
        n = self.v.class_count[cls]
        return [p for p, k in sorted(self.v.attrs.get(cls, []), key=lambda pk: -pk[1]) if k <= n]

    def foreign_property(self, cls):
        """A property objects of `cls` never have."""
        own = {p for p, _ in self.v.attrs.get(cls, [])} | {p for p, _, _ in self.v.out_edges.get(cls, [])}
        other = [p for p in sorted(self.v.prop_count) if p not in own and p != RDF_TYPE]
        return self.rng.choice(other) if other else None

    def absent_about(self, node, cls):
        """A pattern about `node` that no object of `cls` matches."""
        rng = self.rng
        attrs = [p for p, _ in self.v.attrs.get(cls, [])]
        how = rng.random()
        if how < 0.4 and attrs:
            return f"{node} {self.iri(rng.choice(attrs))} {ABSENT} ."
        p = self.foreign_property(cls)
        if how < 0.7 and p:
            return f"{node} {self.iri(p)} {self.var('y')} ."
        others = [c for c in self.v.classes if c != cls]
        if how < 0.9 and others:
            return f"{node} {self.a()} {self.iri(rng.choice(others))} ."
        return f"{node} {self.iri(self.v.cim + 'NoSuchProperty')} {self.var('y')} ."

    def free_link(self):
        """A one-step path over the whole graph, its ends free."""
        rng = self.rng
        refs, props = self.v.ref_props, sorted(self.v.prop_count)
        choices = [
            lambda: "!rdf:type",
            lambda: "!^rdf:type",
            lambda: f"!(rdf:type|{self.iri(rng.choice(props))})",
            lambda: f"!(^{self.iri(rng.choice(refs))}|rdf:type)" if refs else "!rdf:type",
            lambda: self.iri(rng.choice(props)) + "?",
            lambda: "^" + self.iri(rng.choice(props)) + "?",
        ]
        return rng.choice(choices)()

    def free_path(self):
        """A path with free ends: a negated set, an optional step, or a
        closure or sequence over the model's references."""
        rng = self.rng
        refs = self.v.ref_props
        if not refs or rng.random() < 0.5:
            return self.free_link()
        p, q = self.iri(rng.choice(refs)), self.iri(rng.choice(refs))
        return rng.choice([f"{p}*", f"{p}+", f"^{p}*", f"({p}|{q})*", f"({p}|^{q})+", f"{p}/{q}?",
                           f"{p}?/^{q}", f"!rdf:type/{p}", f"{p}/!rdf:type", f"({p}|{q})"])

    def small_group(self, most=200):
        """A group of a few connected patterns with few rows."""
        for _ in range(6):
            group = self.base(1, 3)
            if group.est <= most:
                return group
        group = Group()
        cls = self.small_class(30)
        x = self.var("a")
        group.nodes[x] = cls
        group.est = self.v.class_count[cls]
        group.items.append(f"{x} {self.a()} {self.iri(cls)} .")
        return group

    def count_or(self, where, scope, est, ask=0.2, limit=0.2):
        """The group under COUNT(*), ASK, or a SELECT of its first rows with
        no order (which rows is each engine's own: their count is compared)."""
        rng = self.rng
        r = rng.random()
        if r < ask:
            return f"ASK {{ {where} }}"
        if r < ask + limit and scope:
            picked = " ".join(rng.sample(scope, min(len(scope), rng.randint(1, 3))))
            return f"SELECT {picked} WHERE {{ {where} }} LIMIT {rng.choice([1, 1, 5, 50])}"
        if r < ask + limit + 0.15 and scope and est <= 2000:
            picked = rng.sample(scope, min(len(scope), rng.randint(1, 2)))
            return f"SELECT DISTINCT {' '.join(picked)} WHERE {{ {where} }}"
        return f"SELECT (COUNT(*) AS ?n) WHERE {{ {where} }}"

    # -- chains of OPTIONALs off one variable ----------------------------------------

    def shape_optional_chain(self):
        """`?o ?q ?z OPTIONAL { ?z ... } OPTIONAL { ?z ... } ...`: every
        OPTIONAL hangs off the same variable, so each multiplies the rows
        by what it matches of the row's ?z; an engine must still not build
        the product as a whole first."""
        rng = self.rng
        v = self.v
        z = self.var("z")
        how = rng.random()
        if how < 0.3:
            # Every triple: ?z an object, or a value that has no triples.
            head = f"{self.var('o')} {self.var('q')} {z} ."
            cls = None
            est = v.triple_count
        elif how < 0.65:
            cls = self.start_class()
            head = f"{z} {self.a()} {self.iri(cls)} ."
            est = v.class_count[cls]
        else:
            group = Group()
            self.walk(group, rng.randint(1, 2))
            nodes = sorted(group.nodes)
            node = rng.choice(nodes)
            cls = group.nodes[node]
            head = group.text()
            z = node
            est = max(group.est, 1)
        scope = [z]
        parts = []
        length = rng.choice([2, 3, 4, 6, 8, 10, 12])
        # Now and then the chain is left unbounded on purpose: only the time
        # budget can end it, and the server must keep to that.
        unbounded = rng.random() < 0.08
        attrs = self.functional_attrs(cls) if cls else []
        for i in range(length):
            w, val = self.var("w"), self.var("v")
            fan = v.out_degree.get(cls, 8) if cls else 8
            kind = rng.random()
            if unbounded or (kind < 0.35 and est * fan <= LIMIT_ROWS):
                body = f"{z} {w} {val} ."
                if rng.random() < 0.25:
                    body += f" FILTER({w} != rdf:type)"
                est *= max(fan, 1)
                scope += [w, val]
            elif kind < 0.7 and attrs:
                body = f"{z} {self.iri(rng.choice(attrs))} {val} ."
                scope.append(val)
            elif kind < 0.85 and not cls:
                # ?z of every class: a property some of them have.
                body = f"{z} {self.iri(rng.choice(sorted(v.prop_count)))} {val} ."
                scope.append(val)
            elif kind < 0.85 and cls:
                body = self.absent_about(z, cls)
            else:
                # Two steps: a reference, then a value of what it reaches.
                out = v.out_edges.get(cls, []) if cls else []
                if out:
                    p, oc, _ = rng.choice(out)
                    m = self.var("m")
                    more = self.functional_attrs(oc)
                    body = f"{z} {self.iri(p)} {m} ." + (f" {m} {self.iri(rng.choice(more))} {val} ." if more else "")
                    scope.append(m)
                else:
                    body = f"{z} {self.iri(self.v.cim + 'NoSuchProperty')} {val} ."
            parts.append(body)
        if rng.random() < 0.3:
            # Nested: each OPTIONAL inside the one before, all still off ?z.
            text = ""
            for body in reversed(parts):
                text = f"OPTIONAL {{ {body} {text}}} " if text else f"OPTIONAL {{ {body} }} "
            chain = text.strip()
        else:
            chain = " ".join(f"OPTIONAL {{ {b} }}" for b in parts)
        where = f"{head} {chain}"
        if rng.random() < 0.2:
            where = f"{chain} {head}" if rng.random() < 0.5 else where
        return self.count_or(where, scope, est, ask=0.2, limit=0.25 if est > LIMIT_ROWS else 0.15)

    # -- OPTIONAL and MINUS groups with unconnected or empty parts ------------------

    def unconnected_part(self, size):
        """Patterns sharing no variable with anything else: ("big", all
        triples but the types), ("small", objects of a small class) or
        ("empty", a class or value no object has)."""
        rng = self.rng
        u, p, o = self.var("u"), self.var("p"), self.var("q")
        if size == "big":
            typed = f"{u} {self.a()} {self.iri(self.start_class())} . {u} {p} {o} ."
            return rng.choice([f"{u} {p} {o} . FILTER({p} != rdf:type)", f"{u} {p} {o} .", f"{u} !rdf:type {o} .",
                               typed])
        if size == "small":
            cls = self.small_class(15)
            return f"{u} {self.a()} {self.iri(cls)} ."
        cls = self.start_class()
        attrs = [q for q, _ in self.v.attrs.get(cls, [])]
        if attrs and rng.random() < 0.6:
            return f"{u} {self.iri(rng.choice(attrs))} {ABSENT} . {u} {p} {o} ."
        return f"{u} {self.a()} {self.iri(self.v.cim + 'NoSuchClass')} . {u} {p} {o} ."

    def shape_hollow_group(self):
        """A group whose OPTIONAL, MINUS or EXISTS holds a part connected to
        the row and a part that is not; one of them empty (for the row, or
        altogether). An engine that evaluates the unconnected part first,
        or for every row, does all of it for nothing."""
        rng = self.rng
        group = self.small_group(500)
        node = self.node(group)
        cls = group.nodes[node]
        op = rng.choice(["OPTIONAL", "OPTIONAL", "MINUS", "MINUS", "EXISTS", "NOT EXISTS"])
        connected_empty = rng.random() < 0.65
        if connected_empty:
            connected = self.absent_about(node, cls)
            size = rng.choice(["big", "big", "small", "empty"])
        else:
            attrs = self.functional_attrs(cls)
            if attrs:
                connected = f"{node} {self.iri(rng.choice(attrs))} {self.var('x')} ."
            else:
                connected = f"{node} {self.a()} {self.iri(cls)} ."
            # A full connected part beside a big one is a product of both
            # for OPTIONAL and MINUS; EXISTS stops at the first.
            size = rng.choice(["big", "empty"] if op.endswith("EXISTS") else ["small", "empty"])
        unconnected = self.unconnected_part(size)
        parts = [connected, unconnected]
        if rng.random() < 0.5:
            parts.reverse()
        if rng.random() < 0.2:
            parts.insert(rng.randrange(3), "FILTER(true)" if rng.random() < 0.5 else f"FILTER(BOUND({node}))")
        body = " ".join(parts)
        item = f"FILTER {op} {{ {body} }}" if op.endswith("EXISTS") else f"{op} {{ {body} }}"
        group.insert(item, rng, anywhere=rng.random() < 0.3)
        scope = sorted(group.nodes) + sorted(group.values)
        return self.count_or(group.text(), scope, group.est, ask=0.15, limit=0.1)

    # -- paths with free ends where one row is enough --------------------------------

    def shape_free_path(self):
        """`?o PATH ?q` with both ends free under ASK, LIMIT or EXISTS: one
        match answers it, however many the path has."""
        rng = self.rng
        path = self.free_path()
        o, q = self.var("o"), self.var("q")
        if rng.random() < 0.1:
            q = o  # a path from a node back to itself
        pattern = f"{o} {path} {q} ."
        if rng.random() < 0.15:
            pattern += f" FILTER(isIRI({q}))"
        how = rng.random()
        if how < 0.3:
            return f"ASK {{ {pattern} }}"
        if how < 0.45:
            names = " ".join(sorted({o, q}))
            return f"SELECT {names} WHERE {{ {pattern} }} LIMIT {rng.choice([1, 1, 3])}"
        if how < 0.55:
            return (f"SELECT (COUNT(*) AS ?n) WHERE {{ SELECT {o} WHERE {{ {pattern} }} "
                    f"LIMIT {rng.choice([1, 2, 10])} }}")
        if how < 0.65:
            word = rng.choice(["EXISTS", "NOT EXISTS"])
            return f"ASK {{ FILTER {word} {{ {pattern} }} }}"
        group = self.small_group(300)
        word = rng.choice(["EXISTS", "EXISTS", "NOT EXISTS"])
        if rng.random() < 0.4:
            # One end bound by the row, the other free.
            node = self.node(group)
            end = o if rng.random() < 0.5 else q
            pattern = re.sub(re.escape(end) + r"\b", node, pattern)
        group.insert(f"FILTER {word} {{ {pattern} }}", rng)
        scope = sorted(group.nodes)
        return self.count_or(group.text(), scope, group.est, ask=0.3, limit=0.1)

    # -- a group joined to a long run of operators ------------------------------------

    def left_side(self):
        """The `{ ... }` group a join starts from: patterns, a UNION, a
        sub-select or VALUES."""
        rng = self.rng
        group = self.small_group(400)
        how = rng.random()
        if how < 0.15:
            self.add_union(group)
        elif how < 0.3:
            self.add_subselect(group)
        elif how < 0.4:
            self.add_values(group)
        return group

    def shape_many_ops(self):
        """A group in braces joined to a triple that carries tens to
        hundreds of OPTIONALs (or MINUS, EXISTS, UNION branches, nested
        groups): the join must read both sides as what they are, however
        deep the operator tree on one of them."""
        rng = self.rng
        left = self.left_side()
        x = self.node(left)
        cls = left.nodes[x]
        # The triple the operators hang off: a step from the left's object
        # (or a fresh one of a small class: a product, kept small).
        steps = [(False, p, c) for p, c, _ in self.v.out_edges.get(cls, [])] + \
                [(True, p, c) for p, c, _ in self.v.in_edges.get(cls, [])]
        y = self.var("y")
        if steps and rng.random() < 0.85:
            inverse, p, ycls = rng.choice(steps)
            triple = f"{y} {self.iri(p)} {x} ." if inverse else f"{x} {self.iri(p)} {y} ."
        else:
            ycls = self.small_class(10)
            triple = f"{y} {self.a()} {self.iri(ycls)} ."
        count = rng.choice([20, 50, 100, 150, 200, 300])
        kind = rng.choice(["optional", "optional", "optional", "minus", "exists", "union", "nested"])
        attrs = self.functional_attrs(ycls)
        ops = []
        scope = [x, y]
        for _ in range(count):
            val = self.var("v")
            if attrs and rng.random() < 0.7:
                pattern, present = f"{y} {self.iri(rng.choice(attrs))} {val} .", True
            else:
                pattern, present = self.absent_about(y, ycls), False
            if kind == "optional":
                ops.append(f"OPTIONAL {{ {pattern} }}")
                if present and len(scope) < 5:
                    scope.append(val)
            elif kind == "minus":
                ops.append(f"MINUS {{ {self.absent_about(y, ycls)} }}")
            elif kind == "exists":
                word = "EXISTS" if present else rng.choice(["EXISTS", "NOT EXISTS"])
                ops.append(f"FILTER {word} {{ {pattern} }}")
            else:
                ops.append(pattern)
        if kind == "union":
            right = f"{triple} {{ {' UNION '.join('{ ' + o + ' }' for o in ops[:100])} }}"
        elif kind == "nested":
            right = triple
            for pattern in ops[:100]:
                right = f"{{ {right} }} {pattern}"
        else:
            right = f"{triple} {' '.join(ops)}"
        braced = "{ " + left.text() + (" " + left.trailing if left.trailing else "") + " }"
        where = f"{braced} {right}" if rng.random() < 0.7 else f"{right} {braced}"
        scope += [v for v in sorted(left.nodes) if v not in scope][:2]
        return self.count_or(where, scope, left.est, ask=0.15, limit=0.15)

    # -- products under MINUS and OPTIONAL ------------------------------------------

    def about(self, node, cls, real):
        """A pattern about `node`: with a property its objects have (`real`),
        else with one they never have but other objects do, which gives rows
        of its own but none for the node."""
        rng = self.rng
        if real:
            own = [p for p, _ in self.v.attrs.get(cls, [])] + [p for p, _, _ in self.v.out_edges.get(cls, [])]
            if own:
                return f"{node} {self.iri(rng.choice(own))} {self.var('x')} ."
        p = self.foreign_property(cls)
        if p is None:
            return self.absent_about(node, cls)
        return f"{node} {self.iri(p)} {self.var('y')} ."

    def product_side(self, nodes, depth):
        """The group of a MINUS or OPTIONAL over a product: a part about one
        or several of the product's variables (with data for them or none),
        now and then a part sharing nothing, and at `depth` 1 another MINUS
        or OPTIONAL inside, about the same variables, so that one reads a
        variable its parent does not bind."""
        rng = self.rng
        picked = rng.sample(nodes, rng.randint(1, len(nodes)))
        parts = [self.about(node, cls, rng.random() < 0.55) for node, cls in picked]
        if rng.random() < 0.15:
            parts.append(self.unconnected_part(rng.choice(["small", "empty"])))
        rng.shuffle(parts)
        if depth < 2 and rng.random() < 0.5:
            inner = rng.choice(["MINUS", "MINUS", "OPTIONAL"])
            parts.insert(rng.randint(0, len(parts)), f"{inner} {{ {self.product_side(nodes, depth + 1)} }}")
        return " ".join(parts)

    def shape_minus_products(self):
        """`?a a C . ?b a D` (a product of two classes' objects, or one
        class's objects with a value) with a MINUS or OPTIONAL whose group
        joins one or both of them: of one part or several, each with data for
        the row or none (a right side that is a product of its own, which a
        probe by one variable sees whole), nested two deep. Handing each left
        row to the group or keeping the group's rows pays on some and costs
        on others."""
        rng = self.rng
        if rng.random() < 0.7:
            for _ in range(10):
                c1, c2 = self.start_class(), self.start_class()
                est = self.v.class_count[c1] * self.v.class_count[c2]
                if est <= PRODUCT_ROWS:
                    break
            else:
                c1, c2 = self.small_class(30), self.start_class()
                est = self.v.class_count[c1] * self.v.class_count[c2]
            a, b = self.var("a"), self.var("b")
            nodes = [(a, c1), (b, c2)]
            left = f"{a} {self.a()} {self.iri(c1)} . {b} {self.a()} {self.iri(c2)} ."
        else:
            # An OPTIONAL holding a MINUS that reads a value of the row the
            # OPTIONAL's own patterns do not bind.
            c1 = self.start_class()
            a = self.var("a")
            attrs = self.functional_attrs(c1)
            v = self.var("v")
            left = f"{a} {self.a()} {self.iri(c1)} ."
            if attrs:
                left += f" {a} {self.iri(rng.choice(attrs))} {v} ."
            est = self.v.class_count[c1]
            nodes = [(a, c1)]
            inner = self.product_side(nodes, 2)
            if attrs:
                inner += f" MINUS {{ {a} {self.iri(rng.choice(attrs))} {v} }}"
            free = self.var("o")
            side = f"{self.about(a, c1, True)} MINUS {{ {inner} }}"
            if rng.random() < 0.5:
                side += f" OPTIONAL {{ {free} {self.a()} {self.iri(self.small_class(30))} }}"
            return self.count_or(f"{left} OPTIONAL {{ {side} }}", [a], est, ask=0.1, limit=0.1)
        op = rng.choice(["MINUS", "MINUS", "OPTIONAL"])
        where = f"{left} {op} {{ {self.product_side(nodes, 1)} }}"
        return self.count_or(where, [n for n, _ in nodes], est, ask=0.1, limit=0.1)
