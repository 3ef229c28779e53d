// Loads RDF/XML files into a fresh Oxigraph store, one after another, and
// prints "<triples> <milliseconds> <count>": the store's size, the time of the
// loads alone, and the number of triples with the predicate given first.
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import oxigraph from "oxigraph";

const [predicate, ...files] = process.argv.slice(2);
const texts = files.map((f) => readFileSync(f, "utf8"));
const store = new oxigraph.Store();
const start = process.hrtime.bigint();
texts.forEach((text, i) => {
  store.load(text, { format: "application/rdf+xml", base_iri: pathToFileURL(files[i]).href });
});
const ms = Number(process.hrtime.bigint() - start) / 1e6;
const count = store.match(null, oxigraph.namedNode(predicate), null, null).length;
console.log(`${store.size} ${ms.toFixed(1)} ${count}`);
