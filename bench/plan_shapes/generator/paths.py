"""Property paths of every operator, and what a path may cost."""

from ..terms import RDF_TYPE
from .base import LIMIT_ROWS


class Paths:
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
