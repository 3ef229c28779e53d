"""The query families over a small grid of their own: each makes the shape
it is named for, and a seed always makes the same queries."""

import re
import unittest
from types import SimpleNamespace

from ..generator import FAMILIES, generate
from ..generator.vocab import Vocab
from ..terms import RDF_TYPE, XSD

CIM = "http://iec.ch/TC57/CIM100#"


def small_grid():
    """Two substations' worth of objects: breakers with terminals on
    connectivity nodes, names and a number each."""
    triples = []

    def obj(ident, cls, **props):
        s = f"urn:uuid:{ident}"
        triples.append((s, RDF_TYPE, CIM + cls, True))
        for p, o in props.items():
            is_iri = o.startswith("urn:")
            triples.append((s, CIM + p.replace("_", "."), o, is_iri))
        return s

    for i in range(6):
        node = obj(f"cn{i}", "ConnectivityNode", IdentifiedObject_name=f"N{i}")
        breaker = obj(f"br{i}", "Breaker", IdentifiedObject_name=f"B{i}", Switch_ratedCurrent=str(100 * i))
        for j in range(2):
            obj(f"t{i}{j}", "Terminal", IdentifiedObject_name=f"T{i}{j}", Terminal_ConductingEquipment=breaker,
                Terminal_ConnectivityNode=node, ACDCTerminal_sequenceNumber=str(j + 1))
    datatypes = {CIM + "Switch.ratedCurrent": XSD + "double", CIM + "ACDCTerminal.sequenceNumber": XSD + "integer"}
    return Vocab(SimpleNamespace(triples=sorted(triples), datatypes=datatypes))


def balanced(text):
    depth = 0
    for ch in re.sub(r'<[^<>\s]*>|"(?:[^"\\]|\\.)*"', "", text):
        depth += {"{": 1, "}": -1}.get(ch, 0)
        if depth < 0:
            return False
    return depth == 0


class Families(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.vocab = small_grid()

    def queries(self, family, count=40, seed=7):
        return [text for _, text in generate(self.vocab, count, seed, [family])]

    def test_every_family_is_repeatable_and_well_formed(self):
        for family in sorted(set(FAMILIES)):
            with self.subTest(family=family):
                made = self.queries(family, 15)
                self.assertEqual(made, self.queries(family, 15))
                for text in made:
                    self.assertTrue(text.startswith("PREFIX cim: "), text)
                    self.assertTrue(balanced(text), text)
                    self.assertRegex(text, r"\b(SELECT|ASK|CONSTRUCT)\b")

    def test_optional_chains_hang_off_one_variable(self):
        for text in self.queries("optional_chain"):
            with self.subTest(query=text):
                subjects = re.findall(r"OPTIONAL \{ (\?\w+) ", text)
                self.assertGreaterEqual(len(subjects), 2)
                self.assertEqual(len(set(subjects)), 1)

    def test_minus_products_put_a_product_or_a_read_value_under_minus_or_optional(self):
        for text in self.queries("minus_products"):
            with self.subTest(query=text):
                where = text[text.index("{") + 1:]
                head = where[:re.search(r"\b(MINUS|OPTIONAL) \{", where).start()]
                typed = re.findall(r"(\?\w+) (?:a|rdf:type) cim:\w+ \.", head)
                if len(typed) == 2:
                    # A product of two classes, the group about one or both.
                    self.assertNotEqual(typed[0], typed[1])
                    inside = where[len(head):]
                    self.assertTrue(any(v in inside for v in typed))
                else:
                    # An OPTIONAL whose MINUS reads the row's value.
                    self.assertEqual(len(typed), 1)
                    self.assertRegex(where, r"OPTIONAL \{ .*MINUS \{")

    def test_hollow_groups_hold_a_part_sharing_nothing(self):
        for text in self.queries("hollow_group"):
            with self.subTest(query=text):
                m = re.search(r"(OPTIONAL|MINUS|EXISTS) \{ (.*?) \}", text)
                self.assertIsNotNone(m)
                inside, outside = m.group(2), text[:m.start()] + text[m.end():]
                alone = [v for v in re.findall(r"\?u\d+", inside) if v not in outside]
                self.assertTrue(alone, "no variable of its own inside the group")

    def test_free_paths_reach_ask_limit_and_exists(self):
        made = self.queries("free_path", 60)
        self.assertTrue(any(t.split("> ")[-1].startswith("ASK") or " ASK {" in t for t in made))
        self.assertTrue(any(re.search(r"\} LIMIT \d+", t) for t in made))
        self.assertTrue(any("FILTER EXISTS" in t or "FILTER NOT EXISTS" in t for t in made))

    def test_many_operators_join_a_braced_group(self):
        for text in self.queries("many_ops", 20):
            with self.subTest(query=text[:200]):
                ops = len(re.findall(r"OPTIONAL \{|MINUS \{|EXISTS \{|UNION|\} \?y\d+ ", text))
                self.assertGreaterEqual(ops, 19)

    def test_nested_reads_read_from_levels_up(self):
        opener = re.compile(r"(OPTIONAL|MINUS|EXISTS) \{")
        far = 0
        made = self.queries("nested_reads")
        for text in made:
            with self.subTest(query=text):
                # Each group's opening and its depth among such groups.
                depth, stack, opened = 0, [], []
                for i, ch in enumerate(text):
                    if ch == "{":
                        is_group = bool(opener.search(text, max(0, i - 12), i + 1)) and text[:i + 1].endswith(
                            ("OPTIONAL {", "MINUS {", "EXISTS {"))
                        stack.append(is_group)
                        if is_group:
                            depth += 1
                            opened.append((depth, i, text[:i].rsplit(" ", 2)[-2]))
                    elif ch == "}":
                        if stack.pop():
                            depth -= 1
                deepest = max(d for d, _, _ in opened)
                self.assertGreaterEqual(deepest, 2)
                at = min(i for d, i, _ in opened if d == deepest)
                parent_at = max(i for d, i, _ in opened if d == deepest - 1 and i < at)
                inner = set(re.findall(r"\?\w+", text[at:]))
                self.assertTrue(inner & set(re.findall(r"\?\w+", text[:at])), "the innermost group reads nothing")
                # Bound above its parent (the text before the parent or
                # after the nest, where the outer group may continue).
                above = set(re.findall(r"\?\w+", text[:parent_at]))
                far += bool(inner & above)
                # No MINUS below an EXISTS (see Scopes.shape_nested_reads).
                after_exists = text.split("EXISTS {", 1)
                self.assertTrue(len(after_exists) == 1 or "MINUS {" not in after_exists[1])
        self.assertGreater(far, len(made) // 4)

    def test_early_filters_come_before_what_binds_their_variables(self):
        made = self.queries("early_filter")
        before = 0
        for text in made:
            with self.subTest(query=text):
                m = re.search(r"\{ (FILTER|BIND)\((.*?)\) (\?|FILTER|OPTIONAL|\{|[a-z<])", text)
                self.assertIsNotNone(m)
                read = set(re.findall(r"\?\w+", m.group(2)))
                before += bool(read & set(re.findall(r"\?\w+", text[m.end():])))
        # The others read a constant or the outside of a braced group.
        self.assertGreater(before, len(made) // 2)

    def test_values_blocks_come_at_every_place(self):
        places = set()
        for text in self.queries("values_anywhere", 80):
            body = text.split("WHERE", 1)[-1] if "WHERE" in text else text
            if re.search(r"\} VALUES", text) and text.rstrip().endswith("}") and text.rfind("VALUES") > text.rfind("WHERE"):
                places.add("after" if re.search(r"\} \} VALUES|\} VALUES [^{]*\{[^}]*\}$", text) else "last")
            if re.search(r"\{ VALUES", body):
                places.add("first")
            if re.search(r"\. VALUES", body):
                places.add("between or last")
            if re.search(r"OPTIONAL \{[^{}]*VALUES", body):
                places.add("in an OPTIONAL")
        self.assertGreaterEqual(len(places), 4, places)

    def test_union_branches_bind_different_variables(self):
        differ = 0
        for text in self.queries("uneven_union"):
            branches = re.findall(r"\{ ([^{}]*) \} UNION \{ ([^{}]*) \}", text)
            for a, b in branches:
                own_a = set(re.findall(r"\?\w+", a)) - set(re.findall(r"\?\w+", b))
                differ += bool(own_a)
        self.assertGreater(differ, 10)

    def test_out_of_scope_binds_read_the_outer_variable_at_every_place(self):
        places = set()
        for text in self.queries("out_of_scope_bind", 60):
            bind = re.search(r"BIND\((.*?) AS (\?b\d+)\)", text)
            self.assertIsNotNone(bind, text)
            body = text[text.index("{"):]
            if re.search(r"UNION \{[^{}]*BIND|\{[^{}]*BIND[^{}]*\} UNION", body):
                places.add("union")
            elif "OPTIONAL {" in body:
                places.add("optional")
            elif re.search(r"\{ SELECT (\?a\d+ )?\?b", body):
                places.add("subselect")
            elif re.search(r"(WHERE|ASK) \{ BIND", text):
                places.add("first")
            else:
                places.add("braced")
        self.assertEqual(places, {"union", "optional", "braced", "subselect", "first"})


if __name__ == "__main__":
    unittest.main()
