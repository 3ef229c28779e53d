"""The command: generate or read queries, run each on both sides, compare,
and list what is wrong or slow."""

import argparse
import math
import shutil
import statistics
import tempfile
import time
from collections import Counter
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from . import __doc__ as DOC
from .compare import compare
from .generator import FAMILIES, generate
from .generator.vocab import Vocab
from .model import Model
from .oxigraph_side import OxigraphSide
from .server_side import OurSide
from .terms import log


def read_queries(path):
    out = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        name, _, text = line.partition("\t")
        out.append((name, text) if text else (f"q{len(out):05d}", name))
    return out


def show_ms(result):
    if result.get("overran"):
        return f"overran ({result.get('ms', 0) / 1000:.0f} s)"
    if result["kind"] == "timeout":
        return "timeout"
    return f"{result.get('ms', 0):.1f}"


def main():
    ap = argparse.ArgumentParser(description=DOC.split("\n\n")[0])
    ap.add_argument("model_dir", help="a directory of CIM RDF/XML files")
    ap.add_argument("--binary", default="build-rel/wrenserve", help="the server (a Release build)")
    ap.add_argument("-n", "--count", type=int, default=3000, help="queries to generate")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--families", help="generate only these families (comma-separated; "
                    f"of {', '.join(sorted(set(FAMILIES)))})")
    ap.add_argument("--queries", help="run the queries of this file (name<TAB>text a line) instead")
    ap.add_argument("--out", help="write the listed queries here, to be run again with --queries")
    ap.add_argument("--cache", default="/tmp/wrenserve-plan-shapes", help="where the N-Triples are kept")
    ap.add_argument("--timeout", type=float, default=10, help="seconds a query may take on either side")
    ap.add_argument("--grace", type=float, default=5,
                    help="seconds past its time budget our server may take to stop; later is listed as OVERRAN")
    ap.add_argument("--cap", type=int, default=1000, help="answers up to this many rows are compared row by row")
    ap.add_argument("--runs", type=int, default=5, help="timed runs after the first (fewer for slow queries)")
    ap.add_argument("--budget", type=float, default=300,
                    help="ms the timed runs of one query may take; a slower query is timed by its first run")
    ap.add_argument("--serial", action="store_true",
                    help="run each query on one side after the other (default: on both at once)")
    ap.add_argument("--log", help="write one line per query here: name, verdict, our ms, Oxigraph ms, detail")
    ap.add_argument("--list", action="store_true", help="print the queries and stop")
    args = ap.parse_args()

    began = time.monotonic()
    if not Path(args.binary).exists():
        raise SystemExit(f"no server at {args.binary}")
    # The run keeps a copy of the server (a rebuild meanwhile must neither
    # fail a restart nor mix two versions in one run) and of the triples
    # Oxigraph reads, beside it.
    Path(args.cache).mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.cache) as pinned:
        args.binary = shutil.copy2(args.binary, Path(pinned) / Path(args.binary).name)
        return run(args, began, pinned)


def run(args, began, workdir):
    model = Model(args.binary, args.model_dir, args.cache, workdir)
    log(f"model: {len(model.triples)} triples, Oxigraph reads {model.file}")
    for p, mine, theirs in model.differences:
        log(f"warning: {p}: {mine} triples for Oxigraph, {theirs} in our server")
    for p, n in sorted(model.as_texts.items()):
        log(f"note: {p}: {n} IRI values of the files are texts in our server, and so for Oxigraph")
    if args.queries:
        queries = read_queries(args.queries)
    else:
        families = None
        if args.families:
            families = args.families.split(",")
            unknown = set(families) - set(FAMILIES)
            if unknown:
                raise SystemExit(f"no such family: {', '.join(sorted(unknown))}")
        queries = generate(Vocab(model), args.count, args.seed, families)
    if args.list:
        for name, text in queries:
            print(f"{name}\t{text}")
        return 0

    ours = OurSide(args.binary, args.model_dir, args.timeout, args.runs, args.budget, grace=args.grace)
    oxi = OxigraphSide(model.file, args.timeout, args.runs, args.budget)
    log(f"ready after {time.monotonic() - began:.1f} s; {len(queries)} queries")
    results = []
    log_file = open(args.log, "w", encoding="utf-8") if args.log else None
    both = ThreadPoolExecutor(1)
    for i, (name, text) in enumerate(queries):
        if args.serial:
            a = ours.run(text, args.cap)
            b = oxi.run(text, args.cap)
        else:
            # Each side waits on its own process, so both run at once.
            pending = both.submit(ours.run, text, args.cap)
            b = oxi.run(text, args.cap)
            a = pending.result()
        verdict, detail = compare(text, a, b, model, ours, oxi, args.cap)
        detail = " ".join(detail.split("\n"))
        results.append((name, text, a, b, verdict, detail))
        if log_file:
            log_file.write(f"{name}\t{verdict}\t{show_ms(a)}\t{show_ms(b)}\t{detail}\n")
            log_file.flush()
        if (i + 1) % 100 == 0:
            bad = sum(1 for r in results if r[4] == "mismatch")
            log(f"{i + 1}/{len(queries)} after {time.monotonic() - began:.0f} s, {bad} mismatches")
    ours.close()
    oxi.close()
    if log_file:
        log_file.close()
    return report(results, args, time.monotonic() - began)


def report(results, args, seconds):
    slow, both_slow = [], []
    # Our server must stop at its time budget whatever the query: one that
    # did not is listed on its own, however Oxigraph did.
    overran = [r for r in results if r[2].get("overran")]
    for name, text, a, b, verdict, detail in results:
        if a.get("overran"):
            continue
        if a["kind"] == "timeout" and b["kind"] == "timeout":
            both_slow.append((name, text, a, b))
            continue
        if a["kind"] == "timeout":
            slow.append((math.inf, name, text, a, b))
            continue
        if a["kind"] == "error" or b["kind"] == "error":
            continue
        oxi_ms = args.timeout * 1000 if b["kind"] == "timeout" else b["ms"]
        ratio = a["ms"] / max(oxi_ms, 0.001)
        if ratio > 3 and a["ms"] > 20:
            slow.append((ratio, name, text, a, b))
    slow.sort(key=lambda s: (-s[0], -s[3].get("ms", 0)))
    mismatches = [r for r in results if r[4] == "mismatch"]
    tolerated = [r for r in results if r[4] == "tolerated"]
    rejected = [r for r in results if r[4] == "rejected"]
    crashed = [r for r in results if r[4] == "crashed"]

    print(f"queries run: {len(results)} in {seconds:.0f} s")
    timed = [(r[2]["ms"], r[3]["ms"]) for r in results if r[2]["kind"] == "answer" and "ms" in r[3]
             and r[3]["kind"] not in ("error", "timeout")]
    if timed:
        mine, theirs = [t[0] for t in timed], [t[1] for t in timed]
        print(f"timed on both sides: {len(timed)}; ours total {sum(mine) / 1000:.1f} s, median {statistics.median(mine):.2f} ms;"
              f" Oxigraph total {sum(theirs) / 1000:.1f} s, median {statistics.median(theirs):.2f} ms;"
              f" median ratio {statistics.median(m / max(t, 0.001) for m, t in timed):.2f}")
    verdicts = Counter(r[4] for r in results)
    print("answers: " + ", ".join(f"{k} {v}" for k, v in sorted(verdicts.items())))
    for reason, n in Counter(r[5].split(":")[0] for r in tolerated).most_common():
        print(f"  tolerated: {reason} ({n})")

    print(f"\nMISMATCHES: {len(mismatches)}")
    for name, text, a, b, _, detail in mismatches:
        print(f"- {name}: {detail}\n  {text}")
    print(f"\nOVERRAN (our server did not stop within {args.timeout:g} s + {args.grace:g} s): {len(overran)}")
    for name, text, a, b, _, _ in overran:
        print(f"- {name}: ours {show_ms(a)}, Oxigraph {show_ms(b)} ms\n  {text}")
    print(f"\nSLOW (over 3x Oxigraph and over 20 ms on our side): {len(slow)}")
    for ratio, name, text, a, b in slow:
        r = "timeout" if math.isinf(ratio) else f"{ratio:.1f}x"
        print(f"- {name}: ours {show_ms(a)} ms, Oxigraph {show_ms(b)} ms, {r}\n  {text}")
    oxi_only = sum(1 for r in results if r[3]["kind"] == "timeout" and r[2]["kind"] != "timeout")
    if oxi_only:
        print(f"\ntimed out on Oxigraph only (not listed): {oxi_only}")
    if both_slow:
        print(f"\ntimed out on both sides (not listed): {len(both_slow)}")
        for name, text, _, _ in both_slow:
            print(f"- {name}\n  {text}")
    if crashed:
        print(f"\nOxigraph crashed (not listed): {len(crashed)}")
        for name, text, _, _, _, detail in crashed:
            print(f"- {name}: {detail}\n  {text}")
    if rejected:
        print(f"\nrejected by both engines (not listed): {len(rejected)}")
        for name, text, _, _, _, detail in rejected:
            print(f"- {name}: {detail}\n  {text}")

    if args.out:
        with open(args.out, "w", encoding="utf-8") as f:
            f.write(f"# {args.model_dir}: {len(mismatches)} mismatches, {len(overran)} overran, {len(slow)} slow,"
                    f" of {len(results)} queries\n")
            for name, text, a, b, _, detail in mismatches:
                f.write(f"# MISMATCH {detail}\n{name}\t{text}\n")
            for name, text, a, b, _, _ in overran:
                f.write(f"# OVERRAN ours {show_ms(a)}, Oxigraph {show_ms(b)} ms\n{name}\t{text}\n")
            for ratio, name, text, a, b in slow:
                r = "timeout" if math.isinf(ratio) else f"{ratio:.1f}x"
                f.write(f"# SLOW ours {show_ms(a)} ms, Oxigraph {show_ms(b)} ms, {r}\n{name}\t{text}\n")
    return 1 if mismatches or slow or overran else 0

