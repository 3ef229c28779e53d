#!/usr/bin/env python3
"""Compares the validate reports of two wrenserve binaries.

For every model-set directory below the models folder, both binaries are
driven over JSON-RPC with validate under each combination of `common` and
`quality` and a limit high enough to list every finding; the reports must be
byte-identical. Usage:

  compare_validate.py OLD_BINARY NEW_BINARY [MODELS_DIR] [--only SET ...] [--prefix COMMAND ...]

--only limits the run to model sets (paths below MODELS_DIR); --prefix runs
both binaries under a command (such as "taskset -c 0" for one core).

Exits 1 when any report differs and prints the first differing line.
"""
import json
import os
import re
import subprocess
import sys

LIMIT = 10_000_000


def model_sets(root):
    """Every directory of the tree, the root's own folders included: those
    without files of their own give the tool's error report, compared too."""
    out = []
    for path, dirs, _files in os.walk(root):
        dirs.sort()
        if path != root:
            out.append(path)
    return out


def reports(binary, sets, env, prefix):
    """Every report of one binary, in a single session per model set."""
    out = {}
    for path in sets:
        requests = [{"jsonrpc": "2.0", "id": 0, "method": "initialize",
                     "params": {"protocolVersion": "2025-06-18", "capabilities": {},
                                "clientInfo": {"name": "compare", "version": "1"}}}]
        keys = []
        for common in (False, True):
            for quality in (False, True):
                keys.append((common, quality))
                requests.append({"jsonrpc": "2.0", "id": len(requests), "method": "tools/call",
                                 "params": {"name": "validate",
                                            "arguments": {"path": path, "common": common,
                                                          "quality": quality, "limit": LIMIT}}})
        text = "".join(json.dumps(r) + "\n" for r in requests)
        done = subprocess.run(prefix + [binary], input=text.encode(), capture_output=True, env=env, check=False)
        lines = [json.loads(l) for l in done.stdout.decode().splitlines() if l.strip()]
        by_id = {m.get("id"): m for m in lines}
        for i, key in enumerate(keys, start=1):
            msg = by_id.get(i)
            if msg is None:
                out[(path, key)] = "<no response>"
                continue
            result = msg.get("result", msg.get("error"))
            out[(path, key)] = json.dumps(result, ensure_ascii=False, sort_keys=True)
    return out


def main(argv):
    only = []
    prefix = []
    args = []
    i = 1
    while i < len(argv):
        if argv[i] == "--only":
            only.append(argv[i + 1])
            i += 2
        elif argv[i] == "--prefix":
            prefix += argv[i + 1].split()
            i += 2
        else:
            args.append(argv[i])
            i += 1
    old, new = args[0], args[1]
    root = args[2] if len(args) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "shared", "data", "models")
    env = dict(os.environ)
    sets = [os.path.join(root, s) for s in only] if only else model_sets(root)
    a = reports(old, sets, env, prefix)
    b = reports(new, sets, env, prefix)
    bad = 0
    for key in a:
        same = a[key] == b[key]
        m = re.search(r'"text": "(\d+ finding\(s\)[^\\]*)', a[key])
        print(("same " if same else "DIFF ") + os.path.relpath(key[0], root) + " common=%s quality=%s" % key[1]
              + " (%d bytes) %s" % (len(a[key]), m.group(1) if m else "error"))
        if not same:
            bad += 1
            la, lb = a[key].split("\\n"), b[key].split("\\n")
            for n, (x, y) in enumerate(zip(la, lb)):
                if x != y:
                    print("  line %d\n  old: %s\n  new: %s" % (n, x[:300], y[:300]))
                    break
            else:
                print("  lengths differ: %d vs %d lines" % (len(la), len(lb)))
    print("%d of %d reports differ" % (bad, len(a)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
