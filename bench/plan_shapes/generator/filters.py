"""FILTER conditions over a group's variables."""

import re


def regex_escape(text):
    """Text as a regular expression that matches it literally (the escapes
    of XML Schema's regular expressions, a subset of Python's)."""
    return re.sub(r"([\\.^$|?*+()\[\]{}-])", r"\\\1", text)


class Filters:
    """FILTER conditions, some keeping every row, some none."""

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

