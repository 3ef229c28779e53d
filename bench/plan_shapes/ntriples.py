"""N-Triples as the harness reads and writes them, and the model's RDF/XML
files turned into N-Triples by rapper."""

import hashlib
import re
import subprocess
from pathlib import Path

from .terms import OBJECT_BASE, RAPPER_BASE, UUID

NT_LINE = re.compile(r'^(<[^>]*>|_:\S+) <([^>]*)> (<[^>]*>|_:\S+|"(?:[^"\\]|\\.)*"(?:@[\w-]+|\^\^<[^>]*>)?) \.$')
NT_ESCAPE = re.compile(r'\\(?:u([0-9A-Fa-f]{4})|U([0-9A-Fa-f]{8})|(.))')
NT_SIMPLE = {"t": "\t", "b": "\b", "n": "\n", "r": "\r", "f": "\f", '"': '"', "'": "'", "\\": "\\"}


def nt_unescape(text):
    def one(m):
        if m.group(1) or m.group(2):
            return chr(int(m.group(1) or m.group(2), 16))
        return NT_SIMPLE.get(m.group(3), m.group(3))
    return NT_ESCAPE.sub(one, text) if "\\" in text else text


def nt_escape(text):
    return (text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n").replace("\r", "\\r")
            .replace("\t", "\\t"))


def read_ntriples(path):
    """(subject, predicate, object, object is an IRI) for each triple; a
    literal as its unescaped text (rapper writes CIM values untyped)."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if not line:
                continue
            m = NT_LINE.match(line)
            if not m:
                raise ValueError(f"{path}: cannot read {line[:120]}")
            s, p, o = m.group(1), m.group(2), m.group(3)
            if o.startswith('"'):
                end = o.rfind('"')
                yield s.strip("<>"), p, nt_unescape(o[1:end]), False
            else:
                yield s.strip("<>"), p, o.strip("<>"), True


def object_iri(iri):
    """The server's IRI of what rapper read as a local id under RAPPER_BASE."""
    if not iri.startswith(RAPPER_BASE + "#"):
        return iri
    ident = iri[len(RAPPER_BASE) + 1:]
    rest = ident[1:] if ident.startswith("_") else ident
    return "urn:uuid:" + rest if UUID.match(rest) else OBJECT_BASE + ident


def rapper_ntriples(model_dir, cache):
    """The model's files as rapper reads them, made once per version of the
    files and kept in the cache directory."""
    files = sorted(p for p in Path(model_dir).iterdir() if p.suffix.lower() in (".xml", ".rdf"))
    if not files:
        raise SystemExit(f"no RDF/XML files in {model_dir}")
    key = hashlib.sha1("\n".join(f"{p.name} {p.stat().st_size} {p.stat().st_mtime_ns}" for p in files)
                       .encode()).hexdigest()[:12]
    out = Path(cache) / f"{Path(model_dir).name}-{key}.nt"
    if out.exists():
        return out
    Path(cache).mkdir(parents=True, exist_ok=True)
    tmp = out.with_suffix(".tmp")
    with open(tmp, "wb") as f:
        for p in files:
            subprocess.run(["rapper", "-q", "-i", "rdfxml", "-o", "ntriples", str(p), RAPPER_BASE],
                           stdout=f, check=True)
    tmp.rename(out)
    return out

