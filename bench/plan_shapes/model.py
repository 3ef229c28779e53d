"""The triples Oxigraph answers over, aligned with the graph our server
builds, and how our tool shows each term."""

from collections import Counter, defaultdict
from pathlib import Path

from .ntriples import nt_escape, object_iri, rapper_ntriples, read_ntriples
from .server_side import read_model
from .terms import NUMBER, NUMERIC_TYPES, RDF_TYPE, XSD, Shown


class Model(Shown):
    """The aligned triples, the N-Triples file they are written to, and how
    our tool shows each term."""

    def __init__(self, binary, model_dir, cache):
        raw = rapper_ntriples(model_dir, cache)
        datatypes, types, shown, counts = read_model(binary, model_dir)
        super().__init__(shown)
        # The server keeps one type per object, of its own class namespace,
        # where rapper has one per file that describes the object: the
        # server's types replace rapper's.
        triples = set()
        for s, p, o, is_iri in read_ntriples(raw):
            if p == RDF_TYPE:
                continue
            triples.add((object_iri(s), p, object_iri(o) if is_iri else o, is_iri))
        for s, c in types:
            triples.add((s, RDF_TYPE, c, True))
        self.triples = sorted(triples)
        self.datatypes = datatypes
        self.file = Path(cache) / (raw.stem + "-aligned.nt")
        with open(self.file, "w", encoding="utf-8") as f:
            for s, p, o, is_iri in self.triples:
                if is_iri:
                    f.write(f"<{s}> <{p}> <{o}> .\n")
                else:
                    dt = datatypes.get(p, XSD + "string")
                    f.write(f'<{s}> <{p}> "{nt_escape(o)}"' + ("" if dt == XSD + "string" else f"^^<{dt}>") + " .\n")
        # Numbers written in several forms (1 and 001): Oxigraph keeps
        # numbers by value, so to it they are one term.
        forms = defaultdict(set)
        for _, p, o, is_iri in self.triples:
            dt = datatypes.get(p)
            if not is_iri and dt in NUMERIC_TYPES and NUMBER.match(o):
                forms[(dt, float(o))].add(o)
        self.collisions = sorted({value for (_, value), lexical in forms.items() if len(lexical) > 1})
        mine = Counter(p for _, p, _, _ in self.triples)
        self.differences = sorted((p, mine.get(p, 0), counts.get(p, 0)) for p in set(mine) | set(counts)
                                  if mine.get(p, 0) != counts.get(p, 0))
