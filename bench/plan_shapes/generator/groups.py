"""EXISTS, OPTIONAL, MINUS, UNION, sub-selects and VALUES added to a group."""

from ..terms import OBJECT_BASE
from .base import LIMIT_ROWS, Group
from .paths import risky, show_path


class Groups:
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
