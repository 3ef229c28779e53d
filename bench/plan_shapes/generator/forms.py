"""Whole queries: a family's group under SELECT, an aggregate, ASK or
CONSTRUCT."""

from ..terms import RDF_NS, XSD
from .base import CROSS_ROWS, Group
from .groups import DECORATIONS


class Forms:
    def decorate(self, group, name):
        getattr(self, "add_" + name)(group)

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
        if family in self.SHAPES or family in self.SCOPES:
            # A family of its own shape makes the whole query.
            return self.prologue(getattr(self, "shape_" + family)())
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
        if family in DECORATIONS:
            for _ in range(rng.choice([1, 1, 1, 2])):
                self.decorate(group, family)
        if rng.random() < 0.35:
            self.decorate(group, rng.choice(DECORATIONS))
        if family == "aggregate":
            if rng.random() < 0.5:
                self.decorate(group, rng.choice(DECORATIONS))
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

