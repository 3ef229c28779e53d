// Answers SPARQL queries over one N-Triples file with Oxigraph, for a driver
// that compares its answers and times with ours (bench/plan_shapes.py).
//
//   node serve.mjs FILE [--timeout SECONDS] [--budget MS] [--runs N]
//
// Reads one JSON object a line from stdin, {"query": TEXT, "cap": ROWS} (and
// "timeout": SECONDS for this query alone, in place of --timeout), and
// prints one JSON object a line for each, in order:
//   {"kind": "select", "count": N, "rows": [{VAR: TERM, ...}, ...], "ms": MEDIAN, "first_ms": MS, "runs": K}
//   {"kind": "ask", "boolean": B, ...timing}
//   {"kind": "construct", "count": N, "triples": [[S, P, O], ...], ...timing}
//   {"kind": "error", "error": TEXT} or {"kind": "timeout", "ms": MS}
// A TERM is "I<iri>", "B<label>", "N<lexical form>" for a number or
// "L<lexical form>" for any other literal; at most `cap` rows or triples are
// sent (the count is of all of them). CONSTRUCT triples are counted without
// duplicates, as a graph has none.
//
// The first run gets the answer; then the query runs again until `runs` runs
// or `budget` ms have passed, and `ms` is the median of those runs (of the
// first alone when it took longer than the budget). A query runs
// synchronously inside Oxigraph and cannot be interrupted, so the store lives
// in a worker thread: when a query passes the timeout the worker is ended and
// a new one loads the file again before the next query.
import { readFileSync } from "node:fs";
import { createInterface } from "node:readline";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import oxigraph from "oxigraph";

const XSD = "http://www.w3.org/2001/XMLSchema#";
const NUMERIC = new Set(
  ["integer", "decimal", "double", "float", "long", "int", "short", "byte", "nonNegativeInteger", "positiveInteger",
   "nonPositiveInteger", "negativeInteger", "unsignedLong", "unsignedInt", "unsignedShort", "unsignedByte"]
    .map((t) => XSD + t));

function termText(t) {
  if (t === undefined || t === null) return null;
  if (t.termType === "NamedNode") return "I" + t.value;
  if (t.termType === "BlankNode") return "B" + t.value;
  // Numbers apart from other literals: the driver compares them by value,
  // and texts as written.
  if (t.datatype && NUMERIC.has(t.datatype.value)) return "N" + t.value;
  return "L" + t.value;
}

// The answer of one run in the form sent back, and its size for the check
// that repeated runs agree.
function describe(result, cap) {
  if (typeof result === "boolean") return { kind: "ask", boolean: result, size: 1 };
  if (result.length > 0 && result[0].subject !== undefined) {
    const seen = new Set();
    const triples = [];
    for (const q of result) {
      const key = q.toString();
      if (seen.has(key)) continue;
      seen.add(key);
      if (triples.length < cap) triples.push([termText(q.subject), termText(q.predicate), termText(q.object)]);
    }
    return { kind: "construct", count: seen.size, triples, size: seen.size };
  }
  // An empty answer of a CONSTRUCT looks like an empty SELECT; the driver
  // knows which it sent.
  const rows = [];
  for (const m of result.slice(0, cap)) {
    const row = {};
    for (const [name, term] of m.entries()) row[name] = termText(term);
    rows.push(row);
  }
  return { kind: "select", count: result.length, rows, size: result.length };
}

function workerMain() {
  const store = new oxigraph.Store();
  store.load(readFileSync(workerData.file, "utf8"), { format: "application/n-triples" });
  parentPort.postMessage({ ready: true, size: store.size });
  parentPort.on("message", ({ query, cap }) => {
    let result;
    let start = process.hrtime.bigint();
    try {
      result = store.query(query);
    } catch (e) {
      // A trap inside the engine leaves its memory in no state to answer
      // again: the worker is replaced.
      const fatal = e instanceof WebAssembly.RuntimeError;
      const error = (fatal ? "Oxigraph's worker died: " : "") + String(e.message || e);
      parentPort.postMessage({ answer: { kind: "error", error }, fatal });
      return;
    }
    const first = Number(process.hrtime.bigint() - start) / 1e6;
    const answer = describe(result, cap);
    result = null;
    parentPort.postMessage({ answer: { ...answer, first_ms: first } });
    // A query slower than the budget is timed by its first run alone: at
    // that size the warm-up the repeats smooth out no longer shows.
    const times = first < workerData.budget ? [] : [first];
    let total = 0;
    while (first < workerData.budget && times.length < workerData.runs && total < workerData.budget) {
      start = process.hrtime.bigint();
      store.query(query);
      const ms = Number(process.hrtime.bigint() - start) / 1e6;
      times.push(ms);
      total += ms;
    }
    times.sort((a, b) => a - b);
    parentPort.postMessage({ times: { ms: times[times.length >> 1], runs: times.length } });
  });
}

function mainThread() {
  const args = process.argv.slice(2);
  const file = args[0];
  const option = (name, fallback) => {
    const i = args.indexOf(name);
    return i >= 0 ? Number(args[i + 1]) : fallback;
  };
  const timeoutMs = option("--timeout", 10) * 1000;
  const settings = { file, budget: option("--budget", 300), runs: option("--runs", 5) };

  let worker = null;
  let ready = null; // resolves once the worker's store is loaded
  let size = null; // triples the first worker loaded; every later one must load as many
  let onMessage = null;
  let crashed = null; // what ended the worker, when it died under a query
  const start = () => {
    worker = new Worker(new URL(import.meta.url), { workerData: settings });
    crashed = null;
    ready = new Promise((resolve) => {
      onMessage = (m) => {
        if (m && m.ready) {
          size = size ?? m.size;
          if (m.size === size) return resolve();
          // A reload that lost triples would answer from part of the data.
          console.error(`serve.mjs: a new worker loaded ${m.size} triples of ${size}`);
          process.exit(1);
        }
        // Dying before the store is loaded: the file cannot be read.
        console.error(`serve.mjs: cannot load ${file}: ${crashed}`);
        process.exit(1);
      };
    });
    worker.on("message", (m) => onMessage(m));
    // A worker that dies (out of memory, say) ends the query it ran.
    worker.on("error", (e) => {
      crashed = String(e.message || e);
      onMessage(null);
    });
    worker.on("exit", () => {
      crashed = crashed || "the worker ended";
      onMessage(null);
    });
  };
  start();

  // The next message of the worker, or null when `ms` pass first or the
  // worker dies.
  const next = (ms) =>
    new Promise((resolve) => {
      const timer = setTimeout(() => resolve(null), ms);
      onMessage = (m) => {
        clearTimeout(timer);
        resolve(m);
      };
    });

  const restart = async () => {
    worker.removeAllListeners();
    await worker.terminate();
    start();
  };

  const answerOne = async (query, cap, ms) => {
    await ready;
    const began = process.hrtime.bigint();
    worker.postMessage({ query, cap });
    const first = await next(ms);
    if (first === null) {
      const why = crashed;
      await restart();
      if (why) return { kind: "error", error: "Oxigraph's worker died: " + why };
      return { kind: "timeout", ms: Number(process.hrtime.bigint() - began) / 1e6 };
    }
    const { answer } = first;
    if (answer.kind === "error") {
      if (first.fatal) await restart();
      return answer;
    }
    const timed = await next(ms);
    if (timed === null) {
      await restart();
      return { ...answer, ms: answer.first_ms, runs: 1 };
    }
    return { ...answer, ...timed.times };
  };

  const lines = createInterface({ input: process.stdin });
  const queue = [];
  let busy = false;
  const pump = async () => {
    if (busy) return;
    busy = true;
    while (queue.length > 0) {
      const { query, cap, timeout } = JSON.parse(queue.shift());
      const out = await answerOne(query, cap ?? 1000, timeout ? timeout * 1000 : timeoutMs);
      delete out.size;
      process.stdout.write(JSON.stringify(out) + "\n");
    }
    busy = false;
  };
  lines.on("line", (line) => {
    if (line.trim() === "") return;
    queue.push(line);
    pump();
  });
  lines.on("close", async () => {
    while (busy || queue.length > 0) await new Promise((r) => setTimeout(r, 10));
    worker.removeAllListeners();
    await worker.terminate();
  });
}

if (isMainThread) mainThread();
else workerMain();
