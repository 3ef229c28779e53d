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

    def __init__(self, binary, model_dir, cache, workdir=None):
        raw = rapper_ntriples(model_dir, cache)
        datatypes, types, shown, counts, references = read_model(binary, model_dir)
        super().__init__(shown)
        # The server keeps one type per object, of its own class namespace,
        # where rapper has one per file that describes the object: the
        # server's types replace rapper's.
        triples = set()
        for s, p, o, is_iri in read_ntriples(raw):
            if p == RDF_TYPE:
                continue
            triples.add((object_iri(s), p, object_iri(o) if is_iri else o, is_iri))
        renamed = renamed_properties(Counter(p for _, p, _, _ in triples), counts)
        if renamed:
            # Values named in the same vocabulary (an enumeration's) move
            # with its properties, where the server knows them so.
            moved = {namespace(p): namespace(q) for p, q in renamed.items()}

            def value(o):
                ns = namespace(o)
                if ns in moved and o not in shown and moved[ns] + o[len(ns):] in shown:
                    return moved[ns] + o[len(ns):]
                return o
            triples = {(s, renamed.get(p, p), value(o) if is_iri else o, is_iri) for s, p, o, is_iri in triples}
        # A value our server holds as a text where the files name an IRI (an
        # enumeration's value it does not know): the name after the '#'.
        self.as_texts = Counter(p for _, p, _, is_iri in triples if is_iri and p in datatypes and p not in references)
        triples = {(s, p, o[o.rfind("#") + 1:], False) if is_iri and p in self.as_texts else (s, p, o, is_iri)
                   for s, p, o, is_iri in triples}
        for s, c in types:
            triples.add((s, RDF_TYPE, c, True))
        self.triples = sorted(triples)
        self.datatypes = datatypes
        # Each run writes a file of its own (in `workdir`): another run's
        # Oxigraph may be reading the one it wrote.
        self.file = Path(workdir or cache) / (raw.stem + "-aligned.nt")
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


def namespace(iri):
    return iri[:iri.rfind("#") + 1]


def renamed_properties(read, served):
    """The properties our server keeps under another namespace than the
    files (an older CIM's moved to the one it serves), as {file's IRI: the
    server's}: the one property of the server with the same local name and
    as many triples that the files lack."""
    def local(iri):
        return iri.rsplit("#", 1)[-1]
    spare = defaultdict(list)
    for q, n in served.items():
        if q not in read:
            spare[(local(q), n)].append(q)
    out = {}
    for p, n in read.items():
        if p not in served and len(spare.get((local(p), n), [])) == 1:
            out[p] = spare[(local(p), n)][0]
    return out
