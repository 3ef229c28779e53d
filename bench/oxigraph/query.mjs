// Loads an N-Triples file into a fresh Oxigraph store once, then runs each
// query of a list file (one a line: "<name>\t<text>") and prints one line a
// query: "<name> <rows> <median ms> <runs> <value>". The value, last as it
// may hold spaces, is the first variable of the first row ("-" when there is
// none), so a COUNT or a SUM can be compared; rows is the number of
// solutions. An ASK prints rows 1 and its answer, "true" or "false". Each
// query runs once to check its answer, then at least 5 times and until a
// second has passed (at most 101 runs).
import { readFileSync } from "node:fs";
import oxigraph from "oxigraph";

const [triplesFile, queriesFile] = process.argv.slice(2);
const store = new oxigraph.Store();
store.load(readFileSync(triplesFile, "utf8"), { format: "application/n-triples" });

const lines = readFileSync(queriesFile, "utf8").split("\n").filter((l) => l.length > 0);
for (const line of lines) {
  const tab = line.indexOf("\t");
  const name = line.slice(0, tab);
  const text = line.slice(tab + 1);
  const first = store.query(text);
  const ask = typeof first === "boolean";
  const size = (answer) => (ask ? 1 : answer.length);
  let value = "-";
  if (ask) {
    value = String(first);
  } else if (first.length > 0) {
    const term = first[0].values().next().value;
    if (term !== undefined) value = term.value;
  }
  const times = [];
  let total = 0;
  while ((times.length < 5 || total < 1000) && times.length < 101) {
    const start = process.hrtime.bigint();
    const rows = store.query(text);
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (size(rows) !== size(first) || (ask && rows !== first)) throw new Error(`${name}: answers vary between runs`);
    times.push(ms);
    total += ms;
  }
  times.sort((a, b) => a - b);
  console.log(`${name} ${size(first)} ${times[times.length >> 1]} ${times.length} ${value.replace(/\n/g, " ")}`);
}
