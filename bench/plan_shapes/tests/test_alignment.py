"""Aligning the files' triples with our server's graph: properties the
server keeps under another namespace are renamed only when the match is
certain."""

import unittest

from ..model import renamed_properties

OLD, NEW = "http://iec.ch/TC57/2013/CIM-schema-cim16#", "http://iec.ch/TC57/CIM100#"


class Renaming(unittest.TestCase):
    def test_renamed_by_local_name_and_count(self):
        cases = [
            # (files' counts, server's counts, renamed)
            ({OLD + "A.x": 3}, {NEW + "A.x": 3}, {OLD + "A.x": NEW + "A.x"}),
            ({OLD + "A.x": 3}, {NEW + "A.x": 4}, {}),                       # not as many triples
            ({OLD + "A.x": 3, NEW + "A.x": 3}, {NEW + "A.x": 3}, {}),         # the files have it too
            ({OLD + "A.x": 3}, {NEW + "A.x": 3, "http://other#A.x": 3}, {}),  # two could be it
            ({NEW + "A.x": 3}, {NEW + "A.x": 3}, {}),                       # nothing to rename
        ]
        for read, served, want in cases:
            with self.subTest(read=read, served=served):
                self.assertEqual(renamed_properties(read, served), want)


if __name__ == "__main__":
    unittest.main()
