"""Property paths read back from a query's text and written out as UNIONs
of plain patterns, so that every way through a path gives a row."""

import re

from .terms import RDF_TYPE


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

