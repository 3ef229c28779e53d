// Loads the RealGrid model into the triple store: first as N-Triples read by
// serd straight into the bulk loader (end to end), then from batches already
// in memory (the store alone). The N-Triples text is made once with rapper
// and cached under the build directory. The distinct triple count is checked
// against the distinct lines of that file before anything is timed.

#include <benchmark/benchmark.h>
#include <serd/serd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "rdf/store.h"

namespace fs = std::filesystem;
using namespace wren::rdf;

namespace {

// Counted in triples. SerdBatcher stores three terms for each, so it flushes at 12,288 terms.
constexpr std::size_t batch_size = 4096;

// Set by main before the benchmarks run. Empty means that the cached file exists and a trial load
// matched it; otherwise it holds the text that the file-based benchmarks report when they skip.
std::string skip_reason;
std::size_t reference_count = 0;
std::size_t file_bytes = 0;

const fs::path model_dir = fs::path(WREN_DATA_DIR) / "models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";
const fs::path cache_file = fs::path(WREN_BINARY_DIR) / "bench-cache/realgrid.nt";

// Wraps s in single quotes for the shell. A quote inside closes the string, adds an escaped quote
// and opens it again: it's becomes 'it'\''s'.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Converts the model's RDF/XML files once; returns an error text or "".
std::string ensure_ntriples() {
  // An existing file is taken as it is, without comparing it with the model, so neither the model
  // nor rapper is needed then. Delete it to have it made again after the model files change.
  if (fs::exists(cache_file)) return "";
  if (!fs::is_directory(model_dir)) return "no RealGrid model at " + model_dir.string();
  if (std::system("command -v rapper >/dev/null 2>&1") != 0) return "rapper is not installed";
  fs::create_directories(cache_file.parent_path());
  // The output goes to a temporary name in the same directory and is renamed once all files are
  // converted. A run that breaks off therefore leaves no partial file under the cached name.
  fs::path tmp = cache_file;
  tmp += ".tmp";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(model_dir))
    if (e.path().extension() == ".xml") files.push_back(e.path());
  // Directory order is unspecified; sorting makes the output order the same on each machine.
  std::sort(files.begin(), files.end());
  // Empties what an earlier broken run may have left, since the conversions append. The && chain
  // stops at the first one that fails.
  std::string cmd = ": >" + shell_quote(tmp.string());
  for (const fs::path& f : files)
    cmd += " && rapper -q -i rdfxml -o ntriples " + shell_quote(f.string()) + " >>" + shell_quote(tmp.string());
  if (std::system(cmd.c_str()) != 0) return "rapper failed on the RealGrid model";
  fs::rename(tmp, cache_file);
  return "";
}

// The result holds views into serd's nodes, so it is good only as long as they are; callers copy
// the bytes before the callback returns. A language tag is looked at before a datatype, and
// whatever is neither blank nor a literal is taken as an IRI.
TermText to_term(const SerdNode* n, const SerdNode* datatype, const SerdNode* lang) {
  std::string_view text(reinterpret_cast<const char*>(n->buf), n->n_bytes);
  switch (n->type) {
    case SERD_BLANK: return TermText::blank(text);
    case SERD_LITERAL:
      if (lang != nullptr && lang->n_bytes > 0)
        return TermText::lang_literal(text, {reinterpret_cast<const char*>(lang->buf), lang->n_bytes});
      if (datatype != nullptr && datatype->n_bytes > 0)
        return TermText::typed_literal(text, {reinterpret_cast<const char*>(datatype->buf), datatype->n_bytes});
      return TermText::literal(text);
    default: return TermText::iri(text);
  }
}

// serd hands out nodes valid only during the callback, so a batch copies
// their bytes into one buffer and refers to them by offset until it is loaded.
struct SerdBatcher {
  // Offsets, not pointers, because buf may move when it grows.
  struct Span {
    std::size_t at, size;
  };
  // extra holds the datatype of a typed literal or the language of a tagged one; a term has at
  // most one of them, so one slot is enough.
  struct Pending {
    TermKind kind;
    Span lexical, extra;
  };
  BulkLoader* loader = nullptr;
  std::string buf;
  std::vector<Pending> terms;
  std::vector<TripleText> batch;
  std::size_t count = 0;
  bool failed = false;

  // Appends the node's bytes to buf and returns where they lie; a null node gives an empty span.
  Span keep(const SerdNode* n) {
    Span sp{buf.size(), n == nullptr ? 0 : n->n_bytes};
    if (n != nullptr) buf.append(reinterpret_cast<const char*>(n->buf), n->n_bytes);
    return sp;
  }
  void add(const SerdNode* n, const SerdNode* dt, const SerdNode* lang) {
    // Used for its kind alone. Its views point at serd's memory, so the bytes are copied
    // separately by keep().
    TermText t = to_term(n, dt, lang);
    Span lex = keep(n);
    Span extra = t.kind == TermKind::TypedLiteral ? keep(dt) : t.kind == TermKind::LangLiteral ? keep(lang) : Span{0, 0};
    terms.push_back({t.kind, lex, extra});
  }
  // Turns offsets back into views. Call it once buf has stopped growing for this batch, since a
  // later append could leave the views dangling.
  TermText view(const Pending& p) const {
    std::string_view lex(buf.data() + p.lexical.at, p.lexical.size);
    std::string_view extra(buf.data() + p.extra.at, p.extra.size);
    return {p.kind, lex, p.kind == TermKind::TypedLiteral ? extra : std::string_view{},
            p.kind == TermKind::LangLiteral ? extra : std::string_view{}};
  }
  // Groups the stored terms by threes into triples and loads them. The buffer may be cleared only
  // after load() returns, because the batch points into it. A failure is remembered in failed
  // rather than stopping the reader, and load_with_serd acts on it at the end.
  void flush() {
    batch.clear();
    for (std::size_t i = 0; i + 2 < terms.size(); i += 3)
      batch.push_back({view(terms[i]), view(terms[i + 1]), view(terms[i + 2])});
    if (!loader->load(batch).ok()) failed = true;
    buf.clear();
    terms.clear();
  }
};

SerdStatus on_statement(void* handle, SerdStatementFlags, const SerdNode*, const SerdNode* s,
                        const SerdNode* p, const SerdNode* o, const SerdNode* dt, const SerdNode* lang) {
  auto* b = static_cast<SerdBatcher*>(handle);
  // Subject, predicate, object: flush() relies on this order and on exactly three terms per
  // statement. Only an object can carry a datatype or language.
  b->add(s, nullptr, nullptr);
  b->add(p, nullptr, nullptr);
  b->add(o, dt, lang);
  ++b->count;
  if (b->terms.size() >= batch_size * 3) b->flush();
  return SERD_SUCCESS;
}

// Reads the file with serd straight into a fresh store.
Store load_with_serd(std::size_t& triples_read) {
  Store store = Store::create().value();
  BulkLoader loader = BulkLoader::open(store).value();
  SerdBatcher b;
  b.loader = &loader;
  SerdReader* reader = serd_reader_new(SERD_NTRIPLES, &b, nullptr, nullptr, nullptr, on_statement, nullptr);
  SerdStatus st = serd_reader_read_file(reader, reinterpret_cast<const std::uint8_t*>(cache_file.c_str()));
  serd_reader_free(reader);
  // Loads the last, partly filled batch. With 10,000 triples, the callback flushes at 4,096 and
  // 8,192, and the remaining 1,808 are loaded here.
  if (!b.terms.empty()) b.flush();
  // The commit stands last so that it is tried only if the reading and all loads went well. A
  // half-loaded store would make the figures meaningless, so the run ends instead.
  if (st != SERD_SUCCESS || b.failed || !loader.commit().ok()) std::abort();
  triples_read = b.count;
  return store;
}

// The reference: serd reading the same file into nothing.
void BM_SerdReadOnly(benchmark::State& state) {
  if (!skip_reason.empty()) {
    state.SkipWithError(skip_reason.c_str());
    return;
  }
  std::size_t count = 0;
  for (auto _ : state) {
    count = 0;
    // serd takes a plain function pointer, so the lambda cannot capture; the counter is reached
    // through the handle.
    auto sink = [](void* h, SerdStatementFlags, const SerdNode*, const SerdNode*, const SerdNode*,
                   const SerdNode*, const SerdNode*, const SerdNode*) -> SerdStatus {
      ++*static_cast<std::size_t*>(h);
      return SERD_SUCCESS;
    };
    SerdReader* reader = serd_reader_new(SERD_NTRIPLES, &count, nullptr, nullptr, nullptr, sink, nullptr);
    serd_reader_read_file(reader, reinterpret_cast<const std::uint8_t*>(cache_file.c_str()));
    serd_reader_free(reader);
  }
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}

// Parsed batches held in memory, to time the store without the reader.
struct Parsed {
  // Each string has its own allocation because the triples hold views into them. Strings stored
  // directly in the vector would move as it grows, and the bytes of short ones would move with
  // them.
  std::vector<std::unique_ptr<std::string>> texts;
  std::vector<TripleText> triples;
};

Parsed parse_all() {
  Parsed out;
  struct Collect {
    Parsed* out;
  } c{&out};
  auto sink = [](void* h, SerdStatementFlags, const SerdNode*, const SerdNode* s, const SerdNode* p,
                 const SerdNode* o, const SerdNode* dt, const SerdNode* lang) -> SerdStatus {
    Parsed& out = *static_cast<Collect*>(h)->out;
    auto keep = [&](std::string_view v) -> std::string_view {
      out.texts.push_back(std::make_unique<std::string>(v));
      return *out.texts.back();
    };
    TripleText t{to_term(s, nullptr, nullptr), to_term(p, nullptr, nullptr), to_term(o, dt, lang)};
    // The views still point at serd's nodes here, so each is replaced by one into an owned copy
    // before the callback returns. Empty datatypes and languages are left alone, which saves
    // needless strings.
    for (TermText* term : {&t.s, &t.p, &t.o}) {
      term->lexical = keep(term->lexical);
      if (!term->datatype.empty()) term->datatype = keep(term->datatype);
      if (!term->language.empty()) term->language = keep(term->language);
    }
    out.triples.push_back(t);
    return SERD_SUCCESS;
  };
  SerdReader* reader = serd_reader_new(SERD_NTRIPLES, &c, nullptr, nullptr, nullptr, sink, nullptr);
  SerdStatus st = serd_reader_read_file(reader, reinterpret_cast<const std::uint8_t*>(cache_file.c_str()));
  serd_reader_free(reader);
  if (st != SERD_SUCCESS) std::abort();
  return out;
}

// Works as a triple count because N-Triples puts one triple on a line, and the converter is
// expected to spell equal triples alike. Blank lines and comments are left out. The set holds all
// distinct lines in memory while it counts.
std::size_t distinct_lines() {
  std::ifstream in(cache_file);
  std::unordered_set<std::string> seen;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#') seen.insert(line);
  return seen.size();
}


bool ready(benchmark::State& state) {
  if (!skip_reason.empty()) {
    state.SkipWithError(skip_reason.c_str());
    return false;
  }
  return true;
}

void BM_LoadNTriplesWithSerd(benchmark::State& state) {
  if (!ready(state)) return;
  std::size_t size = 0, bytes = 0;
  for (auto _ : state) {
    std::size_t read = 0;
    Store store = load_with_serd(read);
    size = store.size();
    bytes = store.memory_bytes();
    benchmark::DoNotOptimize(size);
  }
  // The size is that of the last pass. It must equal the distinct count, not the number of
  // statements read, as repeated triples are stored once.
  if (size != reference_count) state.SkipWithError("wrong triple count");
  state.counters["triples"] = static_cast<double>(size);
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(size) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes/triple"] = static_cast<double>(bytes) / static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(file_bytes) * state.iterations());
}

void BM_LoadBatches(benchmark::State& state) {
  if (!ready(state)) return;
  // Parsed on first use and kept, outside the timed loop, so the reader's cost is not in the
  // figures.
  static Parsed parsed = parse_all();
  std::size_t size = 0, bytes = 0, index = 0, dict = 0;
  for (auto _ : state) {
    Store store = Store::create().value();
    BulkLoader loader = BulkLoader::open(store).value();
    std::span<const TripleText> all(parsed.triples);
    // The three time points split a pass into loading and committing. Both counters are
    // overwritten in each pass and show the last one.
    auto t0 = std::chrono::steady_clock::now();
    // The last slice is cut to what is left: 10,000 triples go in as 4,096, 4,096 and 1,808.
    for (std::size_t i = 0; i < all.size(); i += batch_size)
      if (!loader.load(all.subspan(i, std::min(batch_size, all.size() - i))).ok()) std::abort();
    auto t1 = std::chrono::steady_clock::now();
    if (!loader.commit().ok()) std::abort();
    auto t2 = std::chrono::steady_clock::now();
    state.counters["load_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.counters["commit_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    size = store.size();
    bytes = store.memory_bytes();
    index = store.index_bytes();
    dict = store.terms().memory_bytes();
    state.counters["terms"] = static_cast<double>(store.terms().size());
  }
  if (size != reference_count) state.SkipWithError("wrong triple count");
  state.counters["triples"] = static_cast<double>(size);
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(size) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes/triple"] = static_cast<double>(bytes) / static_cast<double>(size);
  state.counters["index_bytes/triple"] = static_cast<double>(index) / static_cast<double>(size);
  state.counters["dict_bytes/triple"] = static_cast<double>(dict) / static_cast<double>(size);
}

// A model-shaped graph of ten million triples made on the fly: objects with
// a type, a name, a number and references to their neighbours, subjects as
// urn:uuid IRIs (as the graph build makes them). Shows the rate and the
// memory per triple at the scale the store aims for; needs no data.
void BM_LoadSyntheticTenMillion(benchmark::State& state) {
  // Every object has its own subject and ten different predicates, so no triple repeats and the
  // store must end with exactly 10,000,000.
  constexpr std::size_t objects = 1'000'000;
  constexpr std::size_t per_object = 10;
  const std::string cim = "http://iec.ch/TC57/CIM100#";
  // The order is tied to the pushes below: entries 0 to 5 are paired with their values by hand,
  // while entries 6 to 9 take the text of the same index.
  const std::string preds[per_object] = {
      std::string(rdf_type),         cim + "IdentifiedObject.name", cim + "IdentifiedObject.mRID",
      cim + "Equipment.inService",  cim + "ACLineSegment.r",        cim + "ACLineSegment.x",
      cim + "Terminal.ConductingEquipment", cim + "Terminal.ConnectivityNode", cim + "Equipment.EquipmentContainer",
      cim + "ConductingEquipment.BaseVoltage"};
  // The first group scatters neighbouring numbers, and the last holds i itself, which keeps the
  // ids distinct. For i = 1 the result is urn:uuid:9e3779b1-0000-4000-8000-000000000001. The
  // modulus keeps the first group within eight hex digits.
  auto uuid = [](std::size_t i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "urn:uuid:%08zx-0000-4000-8000-%012zx", i * 2654435761u % 4294967291u, i);
    return std::string(buf);
  };
  std::size_t size = 0, bytes = 0;
  for (auto _ : state) {
    Store store = Store::create().value();
    BulkLoader loader = BulkLoader::open(store).value();
    std::vector<std::string> texts;
    std::vector<TripleText> batch;
    for (std::size_t o = 0; o < objects; ++o) {
      // The terms built below are views into these strings, so the vector is filled completely
      // first and then left untouched until load() returns.
      texts.clear();
      texts.reserve(16);
      texts.push_back(uuid(o));
      texts.push_back(cim + (o % 3 == 0 ? "ACLineSegment" : o % 3 == 1 ? "Terminal" : "Breaker"));
      texts.push_back("Object " + std::to_string(o));
      // Cuts off the nine characters of "urn:uuid:", leaving the bare id.
      texts.push_back(uuid(o).substr(9));
      texts.push_back(std::to_string(o % 1000) + ".5");
      texts.push_back(std::to_string(o % 977) + ".25");
      // The four references differ in how widely their targets are shared. Object 250 points at
      // 251, 1750, 2 and 10: the next object, a scattered one, one shared by a hundred objects and
      // one of just twelve. The remainders keep the first two within the existing objects.
      texts.push_back(uuid((o + 1) % objects));
      texts.push_back(uuid((o * 7) % objects));
      texts.push_back(uuid(o / 100));
      texts.push_back(uuid(o % 12));
      const std::string& s = texts[0];
      batch.clear();
      batch.push_back({TermText::iri(s), TermText::iri(preds[0]), TermText::iri(texts[1])});
      batch.push_back({TermText::iri(s), TermText::iri(preds[1]), TermText::literal(texts[2])});
      batch.push_back({TermText::iri(s), TermText::iri(preds[2]), TermText::literal(texts[3])});
      batch.push_back({TermText::iri(s), TermText::iri(preds[3]),
                       TermText::typed_literal(o % 5 ? "true" : "false", "http://www.w3.org/2001/XMLSchema#boolean")});
      batch.push_back({TermText::iri(s), TermText::iri(preds[4]),
                       TermText::typed_literal(texts[4], "http://www.w3.org/2001/XMLSchema#float")});
      batch.push_back({TermText::iri(s), TermText::iri(preds[5]),
                       TermText::typed_literal(texts[5], "http://www.w3.org/2001/XMLSchema#float")});
      for (std::size_t k = 6; k < per_object; ++k)
        batch.push_back({TermText::iri(s), TermText::iri(preds[k]), TermText::iri(texts[k])});
      // One load per object, so batches here have ten triples rather than batch_size; the rate
      // includes that extra calling cost.
      if (!loader.load(batch).ok()) std::abort();
    }
    if (!loader.commit().ok()) std::abort();
    size = store.size();
    bytes = store.memory_bytes();
  }
  if (size != objects * per_object) state.SkipWithError("wrong triple count");
  state.counters["triples"] = static_cast<double>(size);
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(size) * state.iterations(), benchmark::Counter::kIsRate);
  state.counters["bytes/triple"] = static_cast<double>(bytes) / static_cast<double>(size);
}

// One pattern per index over the loaded store: the cost of a range lookup.
void BM_MatchByPredicate(benchmark::State& state) {
  if (!ready(state)) return;
  std::size_t read = 0;
  // Static because the library may enter this function several times to settle its iteration
  // count, and the load should happen once. It lies outside the timed loop.
  static Store store = load_with_serd(read);
  TermId type = store.terms().find_iri(rdf_type);
  std::vector<TermId> classes;
  // Compares with the last entry alone, so it removes repeats that follow one another; a list
  // without duplicates depends on match() returning the triples grouped by object.
  for (Triple t : store.match({no_term, type, no_term}))
    if (classes.empty() || classes.back() != t.o) classes.push_back(t.o);
  std::size_t total = 0;
  for (auto _ : state) {
    // The counts are summed and the sum is used after the loop, so the compiler cannot drop the
    // lookups.
    for (TermId c : classes) total += store.count({no_term, type, c});
  }
  benchmark::DoNotOptimize(total);
  state.counters["lookups/s"] =
      benchmark::Counter(static_cast<double>(classes.size()) * state.iterations(), benchmark::Counter::kIsRate);
}

}  // namespace

// The loads run for a fixed number of passes, since each one builds a whole store or reads the
// whole file; the lookup benchmark below leaves the count to the library.
BENCHMARK(BM_SerdReadOnly)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadNTriplesWithSerd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadBatches)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadSyntheticTenMillion)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_MatchByPredicate)->Unit(benchmark::kMicrosecond);

// Written out instead of using BENCHMARK_MAIN because the file, its size and the reference count
// must be ready before the first benchmark runs.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  skip_reason = ensure_ntriples();
  if (skip_reason.empty()) {
    file_bytes = fs::file_size(cache_file);
    reference_count = distinct_lines();
    std::size_t read = 0;
    // This trial store lives only inside this block, so its memory is released before the timing
    // starts.
    Store check = load_with_serd(read);
    if (check.size() != reference_count)
      skip_reason = "store holds " + std::to_string(check.size()) + " triples, the file " +
                    std::to_string(reference_count) + " distinct ones";
    std::cerr << "RealGrid: " << read << " triples read, " << reference_count << " distinct\n";
  } else {
    std::cerr << "skipping: " << skip_reason << "\n";
  }
  // Runs even when skip_reason is set: the benchmarks that need the file skip themselves, while
  // the synthetic one needs no data and still gives figures.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
