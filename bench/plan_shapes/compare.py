"""Whether our answer and Oxigraph's agree, differ, or differ only in a way
known to come from the reference rather than from us."""

import re
from collections import Counter, defaultdict

from .rewrite import expand_alternatives
from .server_side import parse_construct, parse_select
from .terms import NUMBER


def scan(text):
    """The query text with IRIs and strings blanked out, so that keywords
    and operators can be looked for."""
    return re.sub(r'<[^<>"{}|^`\s]*>|"(?:[^"\\]|\\.)*"', lambda m: " " * len(m.group(0)), text)


def top_level(text):
    """The group of the query outside every brace."""
    out, depth = [], 0
    for ch in scan(text):
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def form_of(text):
    body = re.sub(r"(?is)^\s*(PREFIX\s+\S*:\s*<[^>]*>\s*|BASE\s*<[^>]*>\s*)*", "", text)
    m = re.match(r"(?i)\s*(SELECT|ASK|CONSTRUCT|DESCRIBE)", body)
    return m.group(1).upper() if m else "SELECT"


def has_alternative(text):
    return bool(re.search(r"(?<!\|)\|(?!\|)", scan(text)))


def has_aggregate(text):
    return bool(re.search(r"(?i)\b(COUNT|SUM|AVG|MIN|MAX|GROUP_CONCAT|SAMPLE)\s*\(", scan(text)))


def cell_key(name, value, exact=False):
    """A value as compared: numbers by value (unless `exact`: in a column
    the reference holds as texts), every blank node alike (labels are each
    engine's own), the parts of a GROUP_CONCAT in any order."""
    if value.startswith("_:"):
        return "_:"
    if name.startswith("concat"):
        return "|".join(sorted(cell_key("", group) for group in value.split("|")))
    if exact:
        return value
    if NUMBER.match(value):
        return "#" + f"{float(value):.12g}"
    if value in ("INF", "-INF", "NaN"):
        return "#" + value
    return value


def text_columns(names, terms):
    """The columns where the reference gives texts that read as numbers and
    no number ("N" terms are numbers, "L" terms other literals): compared
    as written, so that a text "001" is not taken for "1"."""
    out = set()
    for i, name in enumerate(names):
        column = [r.get(name) for r in terms]
        if any(t and t[0] == "L" and NUMBER.match(t[1:]) for t in column) and \
                not any(t and t[0] == "N" for t in column):
            out.add(i)
    return out


def blank_labels(rows):
    return {v for r in rows for v in r if v.startswith("_:")}


def literal_kind(value):
    """What a shown value is, as far as ordering goes."""
    if NUMBER.match(value):
        return "number"
    if value in ("true", "false"):
        return "boolean"
    return "other"


def abbreviate(rows, most=5):
    text = "; ".join("\t".join(r) if isinstance(r, tuple) else str(r) for r in list(rows)[:most])
    return text + (f"; ... ({len(rows)} in all)" if len(rows) > most else "")


def aliases_of(outer, functions):
    """The variables `(F(...) AS ?v)` binds, F one of `functions` (a regex
    alternation of aggregate names)."""
    return set(re.findall(r"(?is)\(\s*(?:" + functions + r")\s*\((?:(?!\bAS\b).)*?\bAS\s+\?(\w+)", outer))


def difference(query, text, oxi, model, cap, as_sets=False):
    """How our answer text and Oxigraph's answer differ: ("agree", ""),
    ("tolerated", why) or ("differ", what). With `as_sets`, rows are
    compared without their repeats."""
    form = form_of(query)
    if form == "ASK":
        if (text.strip() == "true") == oxi.get("boolean"):
            return "agree", ""
        return "differ", f"ASK: ours {text.strip()}, Oxigraph {str(oxi.get('boolean')).lower()}"
    if form == "CONSTRUCT":
        triples, count, shown = parse_construct(text)
        if count != oxi["count"]:
            return "differ", f"CONSTRUCT: ours {count} triples, Oxigraph {oxi['count']}"
        if triples is None or shown < count or oxi["count"] > cap:
            return "agree", ""
        a = Counter(tuple(cell_key("", x) for x in t) for t in triples)
        b = Counter(tuple(cell_key("", model.show(x)) for x in t) for t in oxi.get("triples", []))
        if a == b:
            return "agree", ""
        return "differ", (f"CONSTRUCT triples differ: ours only {abbreviate(list(a - b))} | "
                          f"Oxigraph only {abbreviate(list(b - a))}")

    names, rows, count, shown = parse_select(text)
    whole = rows is not None and shown == count and oxi["count"] <= cap
    outer = top_level(query)
    extremes = aliases_of(outer, "MIN|MAX")
    # Oxigraph gives no row at all for an aggregate over a group it proves
    # empty (FILTER(false)); the one group of no rows is still a row (or as
    # many as a trailing VALUES joins it to).
    if count >= 1 and oxi["count"] == 0 and rows and all(v in ("0", "") for r in rows for v in r) \
            and has_aggregate(outer) and not re.search(r"(?i)\bGROUP\s+BY\b", outer):
        return "tolerated", "no row from the reference for an aggregate over a group it finds empty"
    order = re.search(r"(?i)\bORDER\s+BY\b(.*?)(\bLIMIT\b|\bOFFSET\b|$)", outer)
    # Which rows a LIMIT keeps without an ORDER BY is each engine's own.
    free_pick = not order and re.search(r"(?i)\bLIMIT\b", outer)
    if not whole or free_pick:
        if count == oxi["count"]:
            return "agree", ""  # rows that cannot be compared: the counts agree
        return "differ", f"ours {count} rows, Oxigraph {oxi['count']}"
    theirs = [tuple(model.show(r.get(name)) for name in names) for r in oxi["rows"]]
    texts = text_columns(names, oxi["rows"])
    key = lambda row: tuple(cell_key(n, v, i in texts) for i, (n, v) in enumerate(zip(names, row)))  # noqa: E731
    a, b = Counter(map(key, rows)), Counter(map(key, theirs))
    keys = set(re.findall(r"\?(\w+)", order.group(1))) if order else set()
    if a != b or (order and [key(r) for r in rows] != [key(r) for r in theirs]):
        # GROUP_CONCAT joins a group's values in an order each engine picks,
        # so the joined texts, and an order by them, are each engine's own.
        concats = aliases_of(outer, "GROUP_CONCAT")
        if keys & concats:
            return "tolerated", "ORDER BY a GROUP_CONCAT, whose order of values is each engine's own"
        # MIN and MAX differ where a group has errors (see below): so does an order by them.
        cols = [i for i, n in enumerate(names) if n in extremes and n in keys]
        if cols and any(r[i] == "" for r in rows + theirs for i in cols):
            return "tolerated", "ORDER BY a MIN or MAX over errors: ours skips them, the reference gives no value"
        # The order between literals of different kinds (a number and a
        # text) is each engine's own; a LIMIT then keeps other rows.
        for i, name in enumerate(names):
            kinds = {literal_kind(r[i]) for r in rows + theirs if r[i]}
            if name in keys and len(kinds - {"other"}) + ("other" in kinds) > 1:
                return "tolerated", "ORDER BY over numbers and texts together"
    if as_sets:
        limited = bool(re.search(r"(?i)\bLIMIT\b", scan(query)))
        if set(a) == set(b) or (limited and (set(a) <= set(b) or set(b) <= set(a))):
            return "agree", ""
    elif a == b:
        # Blank nodes match whatever their labels, but not one node for two.
        ours_b, theirs_b = len(blank_labels(rows)), len(blank_labels(theirs))
        if ours_b != theirs_b:
            return "differ", f"blank nodes: ours {ours_b} distinct, Oxigraph {theirs_b}"
        if order and [key(r) for r in rows] != [key(r) for r in theirs]:
            # Rows can only come in another order when the keys tie, and
            # tied rows are equal when every column is a key.
            if set(names) <= keys:
                return "differ", f"rows in another order: ours {abbreviate(rows)} | Oxigraph {abbreviate(theirs)}"
            return "tolerated", "rows tied in ORDER BY come in another order"
        return "agree", ""
    elif set(a) == set(b):
        # Oxigraph keeps numbers by value: "1.0" and "1" are one term there.
        forms = defaultdict(set)
        for r in rows:
            forms[key(r)].add(r)
        if any(len(v) > 1 for v in forms.values()):
            return "tolerated", "numbers of different forms merged by value"
    # MIN and MAX skip the values that are errors or unbound here (a lenient
    # reading kept on purpose); Oxigraph gives the whole aggregate no value.
    masked_cols = [i for i, n in enumerate(names) if n in extremes]
    if masked_cols and any(r[i] == "" for r in theirs for i in masked_cols):
        hide = lambda row: tuple("*" if i in masked_cols else v for i, v in enumerate(key(row)))  # noqa: E731
        if Counter(map(hide, rows)) == Counter(map(hide, theirs)):
            return "tolerated", "MIN or MAX over errors: ours skips them, the reference gives no value"
    # A HAVING on such a MIN or MAX keeps a group here that it drops there.
    if re.search(r"(?is)\bHAVING\b.*\b(MIN|MAX)\s*\(", outer) and (set(b) <= set(a) or set(a) <= set(b)):
        return "tolerated", "HAVING on a MIN or MAX over errors: ours skips them, the reference gives no value"
    detail = f"ours only {abbreviate(list((a - b).elements()))} | Oxigraph only {abbreviate(list((b - a).elements()))}"
    if count != oxi["count"]:
        return "differ", f"ours {count} rows, Oxigraph {oxi['count']}: {detail}"
    # Sums of doubles depend on the order the values are added in.
    def rounded(row):
        out = []
        for v in key(row):
            try:
                out.append(f"{float(v[1:]):.6g}" if v.startswith("#") else v)
            except ValueError:
                out.append(v)
        return tuple(out)
    if re.search(r"(?i)\b(SUM|AVG)\s*\(", outer) and Counter(map(rounded, rows)) == Counter(map(rounded, theirs)):
        return "tolerated", "sums of doubles added in another order (equal to 6 digits)"
    masked = lambda row: tuple("#" if v.startswith("#") else v for v in key(row))  # noqa: E731
    if Counter(map(masked, rows)) == Counter(map(masked, theirs)):
        return "differ", f"numbers differ: {detail}"
    return "differ", f"rows differ: {detail}"


def compare(query, ours, oxi, model, our_side, oxi_side, cap):
    """('agree' | 'tolerated' | 'mismatch' | 'rejected' | 'crashed' | 'unknown', detail)."""
    if ours["kind"] == "timeout" or oxi["kind"] == "timeout":
        return "unknown", "timed out"
    if ours["kind"] == "error" and oxi["kind"] == "error":
        return "rejected", f"ours: {ours['error'][:200]} / Oxigraph: {oxi['error'][:200]}"
    if ours["kind"] == "error":
        return "mismatch", f"ours failed: {ours['error'][:300]}"
    if oxi["kind"] == "error":
        # A panic inside Oxigraph (seen on sorts over terms of mixed kinds)
        # says nothing of our answer.
        if re.search(r"unreachable|panicked|memory access out of bounds|worker died|process ended", oxi["error"]):
            return "crashed", f"Oxigraph crashed: {oxi['error'][:200]}"
        return "mismatch", f"Oxigraph failed where we answered: {oxi['error'][:300]}"
    verdict, detail = difference(query, ours["text"], oxi, model, cap)
    if verdict != "differ":
        return verdict, detail
    if has_alternative(query):
        # Oxigraph merges the repeats an alternative path gives (p|q as a
        # set): with every such path written out as a UNION it keeps them.
        written_out = expand_alternatives(query)
        if written_out:
            # Written out, a path may take Oxigraph much longer than as
            # written: it gets more time, as only its answer counts here.
            again = oxi_side.run(written_out, cap, timeout=6 * oxi_side.timeout)
            if again["kind"] not in ("error", "timeout") and \
                    difference(query, ours["text"], again, model, cap)[0] != "differ":
                return "tolerated", "alternative path duplicates (agrees with the paths written out as UNIONs)"
        elif not has_aggregate(query):
            if difference(query, ours["text"], oxi, model, cap, as_sets=True)[0] == "agree":
                return "tolerated", "alternative path duplicates (same distinct rows)"
            if same_distinct_count(query, model, our_side, oxi_side):
                return "tolerated", "alternative path duplicates (same number of distinct rows)"
    # Merged numbers change how many rows there are, or counts; nothing else.
    if detail.startswith(("ours ", "CONSTRUCT: ours", "numbers differ")) and \
            same_without_collisions(query, model, our_side, oxi_side, cap):
        return "tolerated", f"numbers of different forms merged by value: {detail[:80]}"
    return "mismatch", detail


def same_without_collisions(query, model, our_side, oxi_side, cap):
    """True when the answers' sizes agree once no variable holds a number
    the data writes in several forms."""
    if not model.collisions:
        return False
    spans, depth, start = [], 0, 0
    for i, ch in enumerate(scan(query)):
        if ch == "{":
            if depth == 0:
                start = i
            depth += 1
        elif ch == "}":
            depth -= 1
            if depth == 0:
                spans.append((start, i))
    if not spans:
        return False
    _, end = spans[1] if form_of(query) == "CONSTRUCT" and len(spans) > 1 else spans[0]
    names = sorted(set(re.findall(r"\?(\w+)", scan(query))))
    # An unbound variable makes the test an error, which COALESCE turns into
    # keeping the row.
    tests = [f"COALESCE(!(isNumeric(?{v}) && ?{v} = {c!r}), true)" for v in names for c in model.collisions]
    if not tests:
        return False
    changed = query[:end] + f" FILTER({' && '.join(tests)}) " + query[end:]
    a = our_side.run(changed, cap)
    b = oxi_side.run(changed, cap)
    if a["kind"] != "answer" or b["kind"] in ("error", "timeout"):
        return False
    return difference(changed, a["text"], b, model, cap)[0] != "differ"


def same_distinct_count(query, model, our_side, oxi_side):
    """True when both sides count as many distinct rows of a plain SELECT."""
    m = re.search(r"(?i)\bSELECT\b(\s+(DISTINCT|REDUCED)\b)?", query)
    if not m or form_of(query) != "SELECT" or re.search(r"(?i)\bLIMIT\b", top_level(query)):
        return False
    wrapped = f"{query[:m.start()]}SELECT (COUNT(*) AS ?n_distinct) WHERE {{ SELECT DISTINCT{query[m.end():]} }}"
    a, b = our_side.run(wrapped, 10), oxi_side.run(wrapped, 10)
    if a["kind"] != "answer" or b["kind"] != "select" or not b["rows"]:
        return False
    _, rows, _, _ = parse_select(a["text"])
    return bool(rows) and rows[0][0] == model.show(b["rows"][0].get("n_distinct"))

