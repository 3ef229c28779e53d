"""Families aimed at what a group sees of the variables around it, where
evaluating a part from the rows handed down must give what evaluating it on
its own gives:

- `nested_reads`: OPTIONAL, EXISTS and MINUS nested two and three deep, the
  innermost reading a variable bound one, two or three levels up (which the
  groups between may leave unbound);
- `early_filter`: FILTERs and BINDs written before the patterns that bind
  what they read, in the group, in an OPTIONAL or in a braced group;
- `values_anywhere`: a VALUES block at each place of a group: first, between
  patterns, last, inside an OPTIONAL or a braced group, after the query;
- `uneven_union`: UNION branches binding different variables, read after
  the UNION by patterns, FILTERs, OPTIONALs and BOUND;
- `out_of_scope_bind`: a BIND in a UNION branch, an OPTIONAL, a braced group
  or a sub-select, or first in the group, reading a variable of the group
  around it (out of its scope: an error, so it binds nothing, unless its
  expression gives a value of an unbound variable) or, beside a pattern
  binding it, one in scope; what it binds read after by FILTER(BOUND),
  FILTER(!BOUND), COALESCE or the projection alone."""

from ..terms import OBJECT_BASE
from .base import LIMIT_ROWS, Group

KINDS = ("OPTIONAL", "OPTIONAL", "EXISTS", "NOT EXISTS", "MINUS")


class Scopes:
    SCOPES = ("nested_reads", "early_filter", "values_anywhere", "uneven_union", "out_of_scope_bind")

    # -- helpers -------------------------------------------------------------------

    def step(self, node, cls, est):
        """A pattern from `node` (of `cls`) to a new variable: (text, the new
        variable, its class or None for a value, the fan), or None."""
        rng = self.rng
        n = max(self.v.class_count.get(cls, 1), 1)
        choices = [("out", p, oc, k / n) for p, oc, k in self.v.out_edges.get(cls, [])]
        choices += [("in", p, sc, k / n) for p, sc, k in self.v.in_edges.get(cls, [])]
        choices += [("attr", p, None, k / n) for p, k in self.v.attrs.get(cls, [])]
        rng.shuffle(choices)
        for how, p, other, fan in choices:
            if est * fan > LIMIT_ROWS:
                continue
            if how == "attr":
                x = self.var("x")
                return f"{node} {self.iri(p)} {x} .", x, None, fan
            x = self.var("o")
            text = f"{node} {self.iri(p)} {x} ." if how == "out" else f"{x} {self.iri(p)} {node} ."
            return text, x, other, fan
        return None

    def read_of(self, node, cls):
        """A pattern reading `node`: a value it has, a value its class lacks,
        or its type."""
        rng = self.rng
        attrs = [p for p, _ in self.v.attrs.get(cls, [])] if cls else []
        how = rng.random()
        if attrs and how < 0.6:
            return f"{node} {self.iri(rng.choice(attrs))} {self.var('r')} ."
        if cls and how < 0.8:
            return self.absent_about(node, cls)
        if cls:
            return f"{node} {self.a()} {self.iri(cls)} ."
        # A value: the objects that have it for some property.
        props = sorted(p for p, n in self.v.prop_count.items() if n <= 2000)
        if not props:
            return f"FILTER(BOUND({node}))"
        return f"{self.var('s')} {self.iri(self.rng.choice(props))} {node} ."

    def wrap(self, kind, body):
        if kind in ("EXISTS", "NOT EXISTS"):
            return f"FILTER {kind} {{ {body} }}"
        return f"{kind} {{ {body} }}"

    def head(self):
        """The outer group's patterns: (group, its first object variable)."""
        group = Group()
        start = self.walk(group, self.rng.randint(1, 2), typed=True)
        return group, start

    # -- nested groups reading what is bound far above --------------------------------

    def shape_nested_reads(self):
        rng = self.rng
        group, start = self.head()
        depth = rng.choice([2, 3, 3])
        # levels[i]: the variables level i binds (level 0 is the outer group).
        levels = [[(start, group.nodes[start])] + [(v, c) for v, c in group.nodes.items() if v != start]]
        bodies = []
        est = max(group.est, 1)
        node, cls = start, group.nodes[start]
        for _ in range(depth):
            made = self.step(node, cls, est) if cls else None
            items = []
            bound = []
            if made:
                text, x, other, fan = made
                items.append(text)
                bound.append((x, other))
                est *= max(fan, 1)
                if other:
                    node, cls = x, other
            else:
                items.append(self.read_of(node, cls))
            bodies.append(items)
            levels.append(bound)
        # The innermost reads a variable bound one, two or three levels up.
        up = rng.randint(1, min(3, depth))
        owner = levels[depth - up] or levels[0]
        far, far_cls = rng.choice([nc for nc in owner if nc[1]] or owner)
        inner = bodies[-1]
        read = self.read_of(far, far_cls)
        inner.insert(rng.randrange(len(inner) + 1), read)
        if rng.random() < 0.3:
            # A condition reading it too, or whether it is bound.
            near = [v for v, _ in levels[depth]] or [far]
            cond = rng.choice([f"BOUND({far})", f"!BOUND({far})", f"{far} != {rng.choice(near)}",
                               f"sameTerm({far}, {far})"])
            inner.append(f"FILTER({cond})")
        if rng.random() < 0.3 and depth >= 2:
            # A level between reads the far variable as well.
            mid = rng.randrange(1, depth)
            bodies[mid - 1].append(self.wrap("OPTIONAL", self.read_of(far, far_cls)))
        # Outermost first. Below an EXISTS the row's values stand for its
        # variables, and a MINUS sharing only those removes nothing there
        # (Oxigraph counts them as shared): no MINUS below an EXISTS.
        kinds = []
        for _ in bodies:
            under_exists = any(k.endswith("EXISTS") for k in kinds)
            kinds.append(rng.choice([k for k in KINDS if not (under_exists and k == "MINUS")]))
        text = ""
        for kind, items in zip(reversed(kinds), reversed(bodies)):
            inside = " ".join(items) + (" " + text if text else "")
            text = self.wrap(kind, inside)
        where = group.text() + " " + text
        if rng.random() < 0.1:
            where = text + " " + group.text()
        scope = sorted({v for lv in levels for v, _ in lv})
        return self.count_or(where, scope, est, ask=0.15, limit=0.15)

    # -- conditions written before what binds what they read ---------------------------

    def shape_early_filter(self):
        rng = self.rng
        group = self.base(2, 4)
        cond = self.condition(group)  # may add a pattern for a value
        items = group.items
        spot = rng.random()
        if spot < 0.3:
            items.insert(0, f"FILTER({cond})")
        elif spot < 0.5:
            b = self.var("b")
            items.insert(0, f"BIND(({cond}) AS {b})")
            items.append(rng.choice([f"FILTER(BOUND({b}))", f"FILTER(!BOUND({b}))", f"FILTER(COALESCE({b}, true))"]))
        elif spot < 0.75:
            # In an OPTIONAL, before its own patterns, reading the outside.
            node = self.node(group)
            inner = self.inner(node, group.nodes[node])
            outer_cond = self.condition(group)
            inner.items.insert(0, f"FILTER({outer_cond})")
            group.insert(f"OPTIONAL {{ {inner.text()} }}", rng)
        else:
            # In a braced group, which sees nothing of the outside.
            # Over its own variables, or over the outside's (unbound there).
            node = self.node(group)
            inner = self.inner(node, group.nodes[node])
            own = self.condition(inner) if rng.random() < 0.6 else cond
            inner.items.insert(0, f"FILTER({own})")
            group.insert(f"{{ {inner.text()} }}", rng)
        return self.count_or(group.text(), group.scope(), group.est, ask=0.15, limit=0.15)

    # -- VALUES at any place ---------------------------------------------------------

    def shape_values_anywhere(self):
        rng = self.rng
        group = self.base(1, 3)
        node = self.node(group)
        cls = group.nodes[node]
        picks = [self.instance(cls) for _ in range(rng.randint(1, 4))]
        if rng.random() < 0.3:
            picks.append(f"<{OBJECT_BASE}missing>")
        if rng.random() < 0.25:
            picks.append("UNDEF")
        target = node if rng.random() < 0.8 else self.var("t")  # or a variable nothing binds
        block = f"VALUES {target} {{ {' '.join(picks)} }}"
        if rng.random() < 0.3:
            self.add_optional(group)
        spot = rng.random()
        items = group.items
        if spot < 0.55:
            items.insert(rng.randrange(len(items) + 1), block)
            text = group.text()
        elif spot < 0.7:
            inner = self.inner(node, cls)
            inner.items.insert(rng.randrange(len(inner.items) + 1), block)
            group.insert(f"OPTIONAL {{ {inner.text()} }}", rng)
            text = group.text()
        elif spot < 0.85:
            inner = self.inner(node, cls)
            inner.items.insert(rng.randrange(len(inner.items) + 1), block)
            group.insert(f"{{ {inner.text()} }}", rng)
            text = group.text()
        else:
            text = group.text()
            group.trailing = block
        est = min(group.est, 50 * len(picks))
        where = text
        query = self.count_or(where, group.scope(), est, ask=0.1, limit=0.1)
        return query + (" " + group.trailing if group.trailing else "")

    # -- UNION branches that bind different variables -----------------------------------

    def shape_uneven_union(self):
        rng = self.rng
        group, start = self.head()
        cls = group.nodes[start]
        est = max(group.est, 1)
        branches = []
        bound = []
        for _ in range(rng.choice([2, 2, 3])):
            made = self.step(start, cls, est)
            if not made or rng.random() < 0.1:
                branches.append(self.read_of(start, cls) if rng.random() < 0.7 else "")
                continue
            text, x, other, _ = made
            branches.append(text)
            bound.append((x, other))
        est *= len(branches)
        union = " UNION ".join(f"{{ {b} }}" for b in branches)
        after = []
        for x, other in bound:
            how = rng.random()
            if how < 0.25:
                after.append(f"FILTER(BOUND({x}))" if rng.random() < 0.5 else f"FILTER(!BOUND({x}))")
            elif how < 0.5 and other:
                after.append(self.wrap("OPTIONAL", self.read_of(x, other)))
            elif how < 0.7 and other:
                after.append(self.read_of(x, other))
            elif how < 0.85:
                after.append(self.wrap(rng.choice(["EXISTS", "NOT EXISTS", "MINUS"]),
                                       self.read_of(x, other) if other else f"{start} ?pp {x} ."))
            else:
                after.append(f"BIND(COALESCE({x}, {start}) AS {self.var('c')})")
        parts = [group.text(), union] + after
        if rng.random() < 0.3:
            parts = [union, group.text()] + after
        scope = [start] + [x for x, _ in bound]
        return self.count_or(" ".join(parts), scope, est, ask=0.15, limit=0.15)

    # -- a BIND reading a variable out of its scope ------------------------------------

    def shape_out_of_scope_bind(self):
        rng = self.rng
        group, start = self.head()
        cls = group.nodes[start]
        est = max(group.est, 1)
        x = self.var("b")
        # An error on an unbound variable, or a value whatever it is.
        expr = rng.choice([start, start, f"STR({start})", f"CONCAT(STR({start}), \"-\")",
                           f"COALESCE({start}, \"none\")", f"BOUND({start})", f"IF(BOUND({start}), 1, 0)"])
        bind = f"BIND({expr} AS {x})"
        # Beside a pattern that binds what it reads, the BIND is in scope.
        own = ""
        if rng.random() < 0.35:
            made = self.step(start, cls, est)
            if made:
                own = made[0] + " "
        where = rng.choice(["union", "union", "optional", "braced", "subselect", "first"])
        if where == "union":
            made = self.step(start, cls, est)
            other = made[0] if made else self.read_of(start, cls)
            branches = [other, own + bind]
            rng.shuffle(branches)
            parts = [group.text(), " UNION ".join(f"{{ {b} }}" for b in branches)]
            est *= 2
        elif where == "optional":
            parts = [group.text(), f"OPTIONAL {{ {own}{bind} }}"]
        elif where == "braced":
            parts = [group.text(), f"{{ {own}{bind} }}"]
        elif where == "subselect":
            # With a pattern of its own, the sub-select shares its variable
            # with the group: not a product of the two.
            picked = f"{start} {x}" if own else x
            parts = [group.text(), f"{{ SELECT {picked} WHERE {{ {own}{bind} }} }}"]
        else:
            parts = [bind, group.text()]
        how = rng.random()
        if how < 0.4:
            parts.append(f"FILTER(BOUND({x}))")
        elif how < 0.6:
            parts.append(f"FILTER(!BOUND({x}))")
        elif how < 0.8:
            parts.append(f"BIND(COALESCE({x}, \"unbound\") AS {self.var('c')})")
        return self.count_or(" ".join(parts), [start, x], est, ask=0.15, limit=0.2)
