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
from .server_side import OurSide, parse_select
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
    ap.add_argument("--baseline-server", metavar="PATH",
                    help="a second build of the server (the build before a change), run beside ours: "
                    "an answer of ours slower than its or different from it is listed")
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
    ap.add_argument("--side-choice", choices=["costed", "handed", "kept"],
                    help="our server (not the build before) hands every join, OPTIONAL and MINUS side the left "
                    "rows, or keeps every one, wherever the side may be handed, instead of choosing by cost")
    args = ap.parse_args()

    began = time.monotonic()
    for binary in filter(None, [args.binary, args.baseline_server]):
        if not Path(binary).exists():
            raise SystemExit(f"no server at {binary}")
    # The run keeps a copy of each server (a rebuild meanwhile must neither
    # fail a restart nor mix two versions in one run) and of the triples
    # Oxigraph reads, beside them.
    Path(args.cache).mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=args.cache) as pinned:
        args.binary = shutil.copy2(args.binary, Path(pinned) / Path(args.binary).name)
        if args.baseline_server:
            (Path(pinned) / "baseline").mkdir()
            args.baseline_server = shutil.copy2(args.baseline_server,
                                                Path(pinned) / "baseline" / Path(args.baseline_server).name)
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

    ours = OurSide(args.binary, args.model_dir, args.timeout, args.runs, args.budget, grace=args.grace,
                   side_choice=args.side_choice)
    if args.side_choice:
        log(f"our server's sides: {args.side_choice}")
    oxi = OxigraphSide(model.file, args.timeout, args.runs, args.budget)
    before = None
    if args.baseline_server:
        before = OurSide(args.baseline_server, args.model_dir, args.timeout, args.runs, args.budget, grace=args.grace)
    log(f"ready after {time.monotonic() - began:.1f} s; {len(queries)} queries")
    results, befores = [], [] if before else None
    log_file = open(args.log, "w", encoding="utf-8") if args.log else None
    others = ThreadPoolExecutor(2)
    for i, (name, text) in enumerate(queries):
        c = None
        if args.serial:
            a = ours.run(text, args.cap)
            b = oxi.run(text, args.cap)
            c = before.run(text, args.cap) if before else None
        else:
            # Each side waits on its own process, so all run at once: the
            # machine's load at that moment weighs on each alike.
            pending = others.submit(ours.run, text, args.cap)
            pending_before = others.submit(before.run, text, args.cap) if before else None
            b = oxi.run(text, args.cap)
            a = pending.result()
            c = pending_before.result() if pending_before else None
        verdict, detail = compare(text, a, b, model, ours, oxi, args.cap)
        detail = " ".join(detail.split("\n"))
        results.append((name, text, a, b, verdict, detail))
        if before:
            befores.append(c)
        if log_file:
            then = f"\t{show_ms(c)}" if before else ""
            log_file.write(f"{name}\t{verdict}\t{show_ms(a)}\t{show_ms(b)}{then}\t{detail}\n")
            log_file.flush()
        if (i + 1) % 100 == 0:
            bad = sum(1 for r in results if r[4] == "mismatch")
            log(f"{i + 1}/{len(queries)} after {time.monotonic() - began:.0f} s, {bad} mismatches")
    if before:
        again = retime_slower(results, befores, ours, before)
        if again:
            log(f"timed {again} queries again beside the build before")
    ours.close()
    oxi.close()
    if before:
        before.close()
    if log_file:
        log_file.close()
    return report(results, args, time.monotonic() - began, befores)


def same_answer(mine, theirs):
    """Whether two builds of our server gave the same answer: the same
    rows in any order, or the same count where an answer was cut."""
    try:
        names_a, rows_a, count_a, shown_a = parse_select(mine)
        names_b, rows_b, count_b, shown_b = parse_select(theirs)
    except ValueError:  # ASK or CONSTRUCT: their lines, in any order
        return sorted(mine.split("\n")) == sorted(theirs.split("\n"))
    if names_a != names_b or count_a != count_b:
        return False
    if rows_a is None or rows_b is None or shown_a != count_a or shown_b != count_b:
        return True
    return sorted(rows_a) == sorted(rows_b)


def looks_slower(a, c):
    return (c is not None and a["kind"] == "answer" and c["kind"] == "answer" and a["ms"] > BEFORE_MS
            and a["ms"] > BEFORE_RATIO * c["ms"])


def retime_slower(results, befores, ours, before, rounds=5):
    """Times each query that looked slower than the build before again, one
    build after the other in turns, and keeps the medians: run at once on a
    busy machine, one side may have met a moment's load the other did not.
    The CPU time each server spent on it is taken too, where the kernel
    tells it: a busy machine delays a server without its doing more. The
    number of queries timed again."""
    count = 0
    for (_, text, a, _, _, _), c in zip(results, befores):
        if not looks_slower(a, c):
            continue
        count += 1
        walls = {id(ours): [], id(before): []}
        cpus = {id(ours): [], id(before): []}
        deadline = ours.timeout + ours.grace
        for _ in range(rounds):
            for side in (ours, before):
                used = side.cpu_seconds()
                reply, seconds = side.call(text, None, deadline)
                if reply is None:
                    side.restart()
                    return count
                walls[id(side)].append(seconds * 1000)
                after = side.cpu_seconds()
                if used is not None and after is not None:
                    cpus[id(side)].append((after - used) * 1000)
        a["ms"], c["ms"] = statistics.median(walls[id(ours)]), statistics.median(walls[id(before)])
        a["retimed"] = c["retimed"] = rounds
        if len(cpus[id(ours)]) == rounds and len(cpus[id(before)]) == rounds:
            a["cpu_ms"], c["cpu_ms"] = statistics.median(cpus[id(ours)]), statistics.median(cpus[id(before)])
    return count


def last_line(text):
    lines = [line for line in text.split("\n") if line]
    return lines[-1] if lines else ""


def against_before(results, befores):
    """The queries our server answered slower than the build before (over
    BEFORE_RATIO times and over BEFORE_MS ms), and those it answered
    otherwise: (ratio, name, text, ours, its) and (name, text, ours, its)."""
    slower, differs = [], []
    for (name, text, a, _, _, _), c in zip(results, befores or []):
        if a.get("overran") or c is None or c["kind"] == "error":
            continue
        if a["kind"] == "answer" and c["kind"] == "answer" and not same_answer(a["text"], c["text"]):
            differs.append((name, text, a, c))
        if a["kind"] == "timeout" and c["kind"] == "timeout":
            continue
        if a["kind"] == "timeout":
            slower.append((math.inf, name, text, a, c))
            continue
        if a["kind"] != "answer":
            continue
        # Timed again with the CPU time of each: judged by that.
        key = "cpu_ms" if "cpu_ms" in a and "cpu_ms" in c else "ms"
        ratio = a[key] / max(c[key], 0.001)
        if ratio > BEFORE_RATIO and a[key] > BEFORE_MS:
            slower.append((ratio, name, text, a, c))
    slower.sort(key=lambda s: (-s[0], -s[3].get("ms", 0)))
    return slower, differs


# An answer of ours slower than the build before by more than this, and
# past BEFORE_MS, is listed: a change must not make any query slower.
BEFORE_RATIO = 1.25
BEFORE_MS = 20


def report(results, args, seconds, befores=None):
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
    slower, differs = against_before(results, befores)
    if befores is not None:
        timed = [(r[2]["ms"], c["ms"]) for r, c in zip(results, befores)
                 if r[2]["kind"] == "answer" and c is not None and c["kind"] == "answer"]
        if timed:
            print(f"\ntimed beside the build before: {len(timed)}; ours total {sum(t[0] for t in timed) / 1000:.1f} s,"
                  f" before {sum(t[1] for t in timed) / 1000:.1f} s;"
                  f" median ratio {statistics.median(m / max(t, 0.001) for m, t in timed):.2f}")
        print(f"\nSLOWER THAN BEFORE (over {BEFORE_RATIO:g}x the build before and over {BEFORE_MS} ms on our side;"
              f" by CPU time where timed again): {len(slower)}")
        for ratio, name, text, a, c in slower:
            r = "timeout" if math.isinf(ratio) else f"{ratio:.2f}x"
            again = f" (medians of {a['retimed']} turns each)" if a.get("retimed") else ""
            if "cpu_ms" in a and "cpu_ms" in c:
                again = f"; CPU {a['cpu_ms']:.1f} ms, before {c['cpu_ms']:.1f} ms{again}"
            print(f"- {name}: ours {show_ms(a)} ms, before {show_ms(c)} ms, {r}{again}\n  {text}")
        print(f"\nDIFFERS FROM BEFORE (another answer than the build before): {len(differs)}")
        for name, text, a, c in differs:
            print(f"- {name}: ours {last_line(a['text'])}, before {last_line(c['text'])}\n  {text}")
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
                    f" {len(slower)} slower than before, {len(differs)} other than before, of {len(results)} queries\n")
            for name, text, a, b, _, detail in mismatches:
                f.write(f"# MISMATCH {detail}\n{name}\t{text}\n")
            for name, text, a, b, _, _ in overran:
                f.write(f"# OVERRAN ours {show_ms(a)}, Oxigraph {show_ms(b)} ms\n{name}\t{text}\n")
            for ratio, name, text, a, b in slow:
                r = "timeout" if math.isinf(ratio) else f"{ratio:.1f}x"
                f.write(f"# SLOW ours {show_ms(a)} ms, Oxigraph {show_ms(b)} ms, {r}\n{name}\t{text}\n")
            for ratio, name, text, a, c in slower:
                r = "timeout" if math.isinf(ratio) else f"{ratio:.2f}x"
                f.write(f"# SLOWER THAN BEFORE ours {show_ms(a)} ms, before {show_ms(c)} ms, {r}\n{name}\t{text}\n")
            for name, text, a, c in differs:
                f.write(f"# DIFFERS FROM BEFORE\n{name}\t{text}\n")
    return 1 if mismatches or slow or overran or slower or differs else 0

