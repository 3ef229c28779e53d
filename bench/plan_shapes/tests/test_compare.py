"""Answer comparison: a false mismatch sends planner work after nothing, a
missed one hides a wrong answer. Each table pairs our tool's answer text
with Oxigraph's answer as serve.mjs sends it."""

import io
import unittest
from contextlib import redirect_stdout
from types import SimpleNamespace

from ..cli import report
from ..compare import compare, difference
from ..terms import Shown

CIM = "http://iec.ch/TC57/CIM100#"
# How our tool showed a few IRIs: a model object by its id, a class by the
# cim: prefix (learnt from it for IRIs it was not asked about).
TERMS = Shown({"urn:uuid:0a1b": "0a1b", CIM + "Breaker": "cim:Breaker"})


def ours(names, rows, count=None):
    """Our tool's SELECT answer text; `count` past the rows shown when the
    tool cut the answer at its row limit."""
    lines = ["\t".join(names)] + ["\t".join(r) for r in rows]
    return "\n".join(lines) + f"\n({len(rows) if count is None else count} row(s))\n"


def theirs(names, rows, count=None):
    """Oxigraph's SELECT answer: a term per bound cell, None for unbound."""
    out = [{n: t for n, t in zip(names, r) if t is not None} for r in rows]
    return {"kind": "select", "count": len(rows) if count is None else count, "rows": out, "ms": 1.0}


def verdict(query, names, our_rows, their_rows, cap=1000):
    return difference(query, ours(names, our_rows), theirs(names, their_rows), TERMS, cap)[0]


SELECT_X = "SELECT ?x WHERE { ?s ?p ?x }"


class Cells(unittest.TestCase):
    def test_literal_forms_and_numbers(self):
        cases = [
            # (ours, Oxigraph's term, verdict)
            ("1", "N1.0", "agree"),             # a number by value, whatever its form
            ("1.50", "N1.5", "agree"),
            ("1E3", "N1000", "agree"),
            ("-0.5", "N-5e-1", "agree"),
            ("INF", "NINF", "agree"),
            ("2", "N3", "differ"),
            ("001", "L001", "agree"),           # a text as written
            ("001", "L1", "differ"),            # ... never by value
            ("1.0", "L1", "differ"),
            ("abc", "Labc", "agree"),
            ("abc", "Labd", "differ"),
            ("true", "Ltrue", "agree"),
            ("true", "L1", "differ"),
            ("", "L", "agree"),                 # the empty text
            ("0a1b", "Iurn:uuid:0a1b", "agree"),  # a model object by its id
            ("cim:Breaker", "I" + CIM + "Breaker", "agree"),
            ("cim:Switch", "I" + CIM + "Switch", "agree"),  # by the learnt prefix
            ("<http://example.org/a>", "Ihttp://example.org/a", "agree"),
            ("<http://example.org/a>", "Ihttp://example.org/b", "differ"),
            ("0a1b", "L0a1b", "agree"),          # the tool writes both alike
        ]
        for mine, term, want in cases:
            with self.subTest(ours=mine, oxigraph=term):
                self.assertEqual(verdict(SELECT_X, ["x"], [(mine,)], [(term,)]), want)

    def test_blank_nodes_match_by_shape_not_label(self):
        cases = [
            ([("_:b0",)], [("Bx",)], "agree"),
            ([("_:b0",), ("_:b0",)], [("Bx",), ("Bx",)], "agree"),
            ([("_:b0",), ("_:b1",)], [("By",), ("Bz",)], "agree"),
            ([("_:b0",), ("_:b1",)], [("Bx",), ("Bx",)], "differ"),  # two nodes for one
            ([("_:b0",)], [("Lb0",)], "differ"),
        ]
        for mine, other, want in cases:
            with self.subTest(ours=mine, oxigraph=other):
                self.assertEqual(verdict(SELECT_X, ["x"], mine, other), want)

    def test_unbound_cells(self):
        names = ["x", "y"]
        cases = [
            ([("a", "")], [("La", None)], "agree"),
            ([("", "")], [(None, None)], "agree"),
            ([("a", "")], [("La", "Lb")], "differ"),
            ([("a", "b")], [("La", None)], "differ"),
        ]
        query = "SELECT ?x ?y WHERE { ?s ?p ?x OPTIONAL { ?s ?q ?y } }"
        for mine, other, want in cases:
            with self.subTest(ours=mine, oxigraph=other):
                self.assertEqual(verdict(query, names, mine, other), want)


class Rows(unittest.TestCase):
    def test_duplicates_and_multiplicity(self):
        cases = [
            ([("a",), ("a",)], [("La",), ("La",)], "agree"),
            ([("a",), ("a",)], [("La",)], "differ"),          # a repeat too many
            ([("a",), ("b",)], [("La",), ("La",)], "differ"),  # same count, other repeats
            ([("a",), ("b",)], [("Lb",), ("La",)], "agree"),
            ([], [], "agree"),
            ([], [("La",)], "differ"),
        ]
        for mine, other, want in cases:
            with self.subTest(ours=mine, oxigraph=other):
                self.assertEqual(verdict(SELECT_X, ["x"], mine, other), want)

    def test_ordering(self):
        two = ["x", "y"]
        cases = [
            # (query, ours, Oxigraph's, verdict)
            ("SELECT ?x WHERE { ?s ?p ?x }", [("1",), ("2",)], [("N2",), ("N1",)], "agree"),
            ("SELECT ?x WHERE { ?s ?p ?x } ORDER BY ?x", [("1",), ("2",)], [("N1",), ("N2",)], "agree"),
            ("SELECT ?x WHERE { ?s ?p ?x } ORDER BY ?x", [("2",), ("1",)], [("N1",), ("N2",)], "differ"),
            ("SELECT ?x WHERE { ?s ?p ?x } ORDER BY DESC(?x) LIMIT 2", [("1",), ("2",)], [("N2",), ("N1",)],
             "differ"),
            # Rows tied on the key may come in any order.
            ("SELECT ?x ?y WHERE { ?s ?x ?y } ORDER BY ?x", [("1", "b"), ("1", "a")], [("N1", "La"), ("N1", "Lb")],
             "tolerated"),
            # Numbers and texts under one key: the order between them is each engine's own.
            ("SELECT ?x ?y WHERE { ?s ?x ?y } ORDER BY ?x ?y", [("a", "1"), ("1", "a")],
             [("N1", "La"), ("La", "N1")], "tolerated"),
            # Which rows a LIMIT keeps without an ORDER BY is each engine's own: counts only.
            ("SELECT ?x ?y WHERE { ?s ?x ?y } LIMIT 1", [("1", "a")], [("N2", "Lb")], "agree"),
            ("SELECT ?x ?y WHERE { ?s ?x ?y } LIMIT 2", [("1", "a")], [("N2", "Lb"), ("N3", "Lc")], "differ"),
        ]
        for query, mine, other, want in cases:
            names = ["x"] if len(mine[0]) == 1 else two
            with self.subTest(query=query, ours=mine):
                self.assertEqual(verdict(query, names, mine, other), want)

    def test_answers_past_the_row_limit_compare_by_count(self):
        # Our tool counts every row but shows only up to its limit.
        text = ours(["x"], [("a",)], count=5)
        for count, want in ((5, "agree"), (6, "differ")):
            with self.subTest(count=count):
                got = difference(SELECT_X, text, theirs(["x"], [("Lz",)], count=count), TERMS, 1000)[0]
                self.assertEqual(got, want)

    def test_aggregate_over_a_group_the_reference_finds_empty(self):
        query = "SELECT (COUNT(*) AS ?n) WHERE { ?s ?p ?o FILTER(false) }"
        self.assertEqual(difference(query, ours(["n"], [("0",)]), theirs(["n"], []), TERMS, 1000)[0], "tolerated")
        self.assertEqual(difference(query, ours(["n"], [("3",)]), theirs(["n"], []), TERMS, 1000)[0], "differ")


class Forms(unittest.TestCase):
    def test_ask(self):
        cases = [("true", True, "agree"), ("false", False, "agree"), ("false", True, "differ"),
                 ("true", False, "differ")]
        for mine, other, want in cases:
            with self.subTest(ours=mine, oxigraph=other):
                got = difference("ASK { ?s ?p ?o }", mine, {"kind": "ask", "boolean": other}, TERMS, 1000)[0]
                self.assertEqual(got, want)

    def test_construct(self):
        query = "CONSTRUCT { ?s <http://example.org/p> ?o } WHERE { ?s ?q ?o }"
        text = "0a1b <http://example.org/p> 1.50 .\n"
        cases = [
            ([["Iurn:uuid:0a1b", "Ihttp://example.org/p", "N1.5"]], "agree"),
            ([["Iurn:uuid:0a1b", "Ihttp://example.org/p", "N2"]], "differ"),
            ([["Iurn:uuid:0a1b", "Ihttp://example.org/p", "N1.5"], ["Iurn:uuid:0a1b", "Ihttp://example.org/p", "N2"]],
             "differ"),
        ]
        for triples, want in cases:
            with self.subTest(triples=triples):
                answer = {"kind": "construct", "count": len(triples), "triples": triples}
                self.assertEqual(difference(query, text, answer, TERMS, 1000)[0], want)


class FakeSide:
    """An engine that answers every query the same: what compare() asks of
    either side when it checks a difference again."""

    timeout = 5

    def __init__(self, answer):
        self.answer = answer
        self.queries = []

    def run(self, query, cap, timeout=None):
        self.queries.append(query)
        return self.answer


def answered(names, rows):
    return {"kind": "answer", "text": ours(names, rows), "ms": 1.0}


class Verdicts(unittest.TestCase):
    def test_errors_and_timeouts(self):
        fine_ours, fine_theirs = answered(["x"], [("a",)]), theirs(["x"], [("La",)])
        cases = [
            ({"kind": "timeout", "ms": 5000}, fine_theirs, "unknown"),
            (fine_ours, {"kind": "timeout", "ms": 5000}, "unknown"),
            ({"kind": "error", "error": "syntax"}, {"kind": "error", "error": "parse"}, "rejected"),
            ({"kind": "error", "error": "query failed: out of memory"}, fine_theirs, "mismatch"),
            (fine_ours, {"kind": "error", "error": "thread panicked at unreachable"}, "crashed"),
            (fine_ours, {"kind": "error", "error": "Oxigraph's worker died: out of memory"}, "crashed"),
            (fine_ours, {"kind": "error", "error": "RuntimeError: memory access out of bounds"}, "crashed"),
            (fine_ours, {"kind": "error", "error": "unknown function"}, "mismatch"),
            (fine_ours, fine_theirs, "agree"),
        ]
        side = FakeSide(None)
        for mine, other, want in cases:
            with self.subTest(ours=mine["kind"], oxigraph=other.get("error", other["kind"])):
                self.assertEqual(compare(SELECT_X, mine, other, TERMS, side, side, 1000)[0], want)

    def test_alternative_path_repeats_are_checked_against_the_path_written_out(self):
        query = "SELECT ?x WHERE { ?s cim:a|cim:b ?x . }"
        mine, merged = answered(["x"], [("a",), ("a",)]), theirs(["x"], [("La",)])
        kept = FakeSide(theirs(["x"], [("La",), ("La",)]))
        self.assertEqual(compare(query, mine, merged, TERMS, None, kept, 1000)[0], "tolerated")
        self.assertIn("UNION", kept.queries[0])
        still_one = FakeSide(merged)
        self.assertEqual(compare(query, mine, merged, TERMS, None, still_one, 1000)[0], "mismatch")


class Listing(unittest.TestCase):
    """What the report lists from each pair of timings and outcomes."""

    def listed(self, ours_result, oxi_result, before=None):
        args = SimpleNamespace(timeout=5, grace=5, out=None, model_dir="m")
        results = [("q1", "ASK {}", ours_result, oxi_result, "agree", "")]
        with redirect_stdout(io.StringIO()) as out:
            status = report(results, args, 1, None if before is None else [before])
        # The report's sections are blocks of lines headed by their title.
        for block in out.getvalue().split("\n\n"):
            lines = block.strip().split("\n")
            if any(line.startswith("- q1") for line in lines[1:]):
                return lines[0].split(" (")[0], status
        return None, status

    def test_what_is_listed(self):
        timeout = {"kind": "timeout", "ms": 5000}
        cases = [
            # (ours, Oxigraph's, section listing the query, exit status)
            ({"kind": "answer", "ms": 30}, {"kind": "ask", "ms": 5}, "SLOW", 1),
            ({"kind": "answer", "ms": 15}, {"kind": "ask", "ms": 1}, None, 0),     # under 20 ms
            ({"kind": "answer", "ms": 50}, {"kind": "ask", "ms": 20}, None, 0),    # under 3x
            (timeout, {"kind": "ask", "ms": 0.1}, "SLOW", 1),                      # our timeout alone
            (timeout, timeout, "timed out on both sides", 0),
            ({"kind": "answer", "ms": 2}, timeout, None, 0),                       # Oxigraph's alone
            # Not stopping within the budget is a fault whatever Oxigraph did.
            ({"kind": "timeout", "ms": 10500, "overran": True}, timeout, "OVERRAN", 1),
            ({"kind": "timeout", "ms": 10500, "overran": True}, {"kind": "ask", "ms": 3}, "OVERRAN", 1),
        ]
        for mine, other, section, status in cases:
            with self.subTest(ours=mine, oxigraph=other):
                self.assertEqual(self.listed(mine, other), (section, status))

    def test_what_is_listed_beside_the_build_before(self):
        def answer(ms, text="true"):
            return {"kind": "answer", "ms": ms, "text": text}
        slow_oxigraph = {"kind": "ask", "ms": 1000}
        rows = "n\n{}\n(1 row(s))\n"
        cases = [
            # (ours, the build before's, section listing the query, exit status)
            (answer(30), answer(20), "SLOWER THAN BEFORE", 1),
            (answer(24), answer(20), None, 0),                       # under 1.25x
            (answer(19), answer(5), None, 0),                        # under 20 ms
            ({"kind": "timeout", "ms": 5000}, answer(100), "SLOWER THAN BEFORE", 1),
            ({"kind": "timeout", "ms": 5000}, {"kind": "timeout", "ms": 5000}, "timed out on both sides", 0),
            (answer(5, rows.format(3)), answer(5, rows.format(4)), "DIFFERS FROM BEFORE", 1),
            (answer(5, "n\n1\n2\n(2 row(s))\n"), answer(5, "n\n2\n1\n(2 row(s))\n"), None, 0),  # order aside
            # Timed again: judged by the CPU time each server spent.
            (dict(answer(60), cpu_ms=22), dict(answer(20), cpu_ms=20), None, 0),
            (dict(answer(30), cpu_ms=40), dict(answer(29), cpu_ms=30), "SLOWER THAN BEFORE", 1),
        ]
        for mine, before, section, status in cases:
            with self.subTest(ours=mine, before=before):
                oxigraph = {"kind": "timeout", "ms": 5000} if mine["kind"] == "timeout" else slow_oxigraph
                self.assertEqual(self.listed(mine, oxigraph, before), (section, status))


if __name__ == "__main__":
    unittest.main()
