#!/usr/bin/env python3
"""A file rewritten in place, with the same size, within the second a call
read it: on a file system whose stamps are whole seconds (ext2 or ext3 with
128-byte inodes, FAT, many network shares) it keeps its whole identity. Does
the next call of the session see the rewrite?

For each round a new one-file set is written under DIR (which should be on
such a file system: a loop-mounted `mkfs.ext2 -I 128` image, say), read by a
get_object, rewritten at once with another name of the same length, and asked
again; the round is stale when the second answer still has the old name.
--during rewrites the file while the first call decodes it instead (a set of
many objects, rewritten a few milliseconds after the call is sent).

    racy_rewrite.py SERVER [SERVER ...] --dir DIR [--rounds 20] [--during]
"""

import argparse
import os
import shutil
import sys
import time

from server_io import Server, failed

HEAD = ('<?xml version="1.0" encoding="UTF-8"?>\n'
        '<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:cim="http://iec.ch/TC57/CIM100#">\n')
TAIL = "</rdf:RDF>\n"


def text(name, filler):
    body = f'<cim:Substation rdf:ID="_s1"><cim:IdentifiedObject.name>{name}</cim:IdentifiedObject.name></cim:Substation>\n'
    body += "".join(f'<cim:Bay rdf:ID="_b{i}"><cim:IdentifiedObject.name>bay {i:07d}</cim:IdentifiedObject.name>'
                    f'<cim:Bay.Substation rdf:resource="#_s1"/></cim:Bay>\n' for i in range(filler))
    return HEAD + body + TAIL


def rewrite_in_place(path, data):
    # In place: the same inode, truncated and written again.
    with open(path, "r+") as f:
        f.seek(0)
        f.write(data)
        f.truncate()


def run(binary, root, rounds, during):
    server = Server([binary, "--dir", root])
    server.initialize("racy_rewrite")
    stale = 0
    filler = 200_000 if during else 0
    for r in range(rounds):
        d = os.path.join(root, f"r{r}")
        os.makedirs(d, exist_ok=True)
        path = os.path.join(d, "eq.xml")
        old, new = f"Old{r:05d}", f"New{r:05d}"
        with open(path, "w") as f:
            f.write(text(old, filler))
        args = {"name": "get_object", "arguments": {"path": f"r{r}", "mrid": "_s1"}}
        if during:
            server.send({"jsonrpc": "2.0", "id": 2 * r + 1, "method": "tools/call", "params": args})
            time.sleep(0.005)
            rewrite_in_place(path, text(new, filler))
            first = server.answer(2 * r + 1, 600)
        else:
            first = server.request(2 * r + 1, "tools/call", args)
            rewrite_in_place(path, text(new, filler))
        if first is None or failed(first):
            raise RuntimeError(str(first)[:300])
        second = server.request(2 * r + 2, "tools/call", args)
        answer = second["result"]["content"][0]["text"]
        if old in answer:
            stale += 1
        shutil.rmtree(d)
    server.close()
    return stale


def main():
    p = argparse.ArgumentParser()
    p.add_argument("servers", nargs="+")
    p.add_argument("--dir", required=True)
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--during", action="store_true")
    a = p.parse_args()
    for s in a.servers:
        print(f"{s}: {run(s, a.dir, a.rounds, a.during)} of {a.rounds} rounds answered from the old file")
        sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
