#!/usr/bin/env python3
"""Makes a model set N times the size of a given one: N copies of each of its
RDF/XML files in one directory, every id and reference of copy k (k >= 1)
rewritten for that copy, so that the copies stay apart instead of merging
into one. Local ids get "-k" appended; the urn:uuid ids of the headers (and
the references between them) get their first two hex digits replaced, so
that they stay UUIDs. Texts and everything else stay as they are, so the set
validates like the given one, N times over.

    make_scaled_set.py SOURCE_DIR OUT_DIR [--copies 8]
"""

import argparse
import os
import re
import sys

LOCAL = re.compile(rb'(rdf:(?:ID|about|resource)=")(#?)(_[^"#]*)"')
URN = re.compile(rb'(rdf:(?:about|resource)="urn:uuid:_?)([0-9a-fA-F]{2})([0-9a-fA-F-]{34}")')


def rewrite(data, k):
    if k == 0:
        return data
    suffix = b"-%d" % k
    data = LOCAL.sub(lambda m: m.group(1) + m.group(2) + m.group(3) + suffix + b'"', data)
    head = b"%02x" % (0xA0 + k)
    return URN.sub(lambda m: m.group(1) + head + m.group(3), data)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("source")
    p.add_argument("out")
    p.add_argument("--copies", type=int, default=8)
    a = p.parse_args()
    if not 1 <= a.copies <= 16:
        sys.exit("copies: 1 to 16")
    os.makedirs(a.out, exist_ok=True)
    for name in sorted(os.listdir(a.source)):
        if not name.lower().endswith(".xml"):
            continue
        with open(os.path.join(a.source, name), "rb") as f:
            data = f.read()
        stem = name[:-4]
        for k in range(a.copies):
            with open(os.path.join(a.out, f"{stem}_copy{k}.xml"), "wb") as f:
                f.write(rewrite(data, k))
        print(f"{name}: {a.copies} copies", flush=True)


if __name__ == "__main__":
    main()
