// SPARQL queries a grid modeller writes, over the RealGrid model loaded into
// the store: a type scan with a count, a three-pattern join, a GROUP BY over
// all classes, a '+' path over containment and an OPTIONAL with FILTER NOT
// EXISTS, and a SUM of cast values. The model is converted to N-Triples once with rapper (all files
// under one base IRI, so objects described in several files meet) and cached
// under the build directory. Each query's result count is first checked
// against a count made directly from the store's indexes, then timed.

#include <benchmark/benchmark.h>
#include <serd/serd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "rdf/algebra_build.h"
#include "rdf/sparql_optimize.h"
#include "rdf/sparql_eval.h"
#include "rdf/store.h"

namespace fs = std::filesystem;
using namespace wren::rdf;
using wren::Result;

namespace {

const fs::path model_dir =
    fs::path(WREN_DATA_DIR) / "models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";
const fs::path cache_file = fs::path(WREN_BINARY_DIR) / "bench-cache/realgrid-onebase.nt";
const std::string cim = "http://iec.ch/TC57/2013/CIM-schema-cim16#";

std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string ensure_ntriples() {
  if (fs::exists(cache_file)) return "";
  if (!fs::is_directory(model_dir)) return "no RealGrid model at " + model_dir.string();
  if (std::system("command -v rapper >/dev/null 2>&1") != 0) return "rapper is not installed";
  fs::create_directories(cache_file.parent_path());
  fs::path tmp = cache_file;
  tmp += ".tmp";
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(model_dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  std::string cmd = ": >" + shell_quote(tmp.string());
  for (const fs::path& f : files) {
    cmd += " && rapper -q -i rdfxml -o ntriples " + shell_quote(f.string()) +
           " http://model.example/realgrid >>" + shell_quote(tmp.string());
  }
  if (std::system(cmd.c_str()) != 0) return "rapper failed on the RealGrid model";
  fs::rename(tmp, cache_file);
  return "";
}

// serd's nodes live only during its callback: a batch keeps their text.
struct Loader {
  BulkLoader* loader = nullptr;
  std::deque<std::string> text;
  std::vector<TripleText> batch;
  bool failed = false;

  TermText term(const SerdNode* n, const SerdNode* dt, const SerdNode* lang) {
    text.emplace_back(reinterpret_cast<const char*>(n->buf), n->n_bytes);
    std::string_view v = text.back();
    switch (n->type) {
      case SERD_BLANK: return TermText::blank(v);
      case SERD_LITERAL:
        if (lang != nullptr && lang->n_bytes > 0) {
          text.emplace_back(reinterpret_cast<const char*>(lang->buf), lang->n_bytes);
          return TermText::lang_literal(v, text.back());
        }
        if (dt != nullptr && dt->n_bytes > 0) {
          text.emplace_back(reinterpret_cast<const char*>(dt->buf), dt->n_bytes);
          return TermText::typed_literal(v, text.back());
        }
        return TermText::literal(v);
      default: return TermText::iri(v);
    }
  }
  void flush() {
    if (!batch.empty() && !loader->load(batch).ok()) failed = true;
    batch.clear();
    text.clear();
  }
};

SerdStatus on_statement(void* h, SerdStatementFlags, const SerdNode*, const SerdNode* s, const SerdNode* p,
                        const SerdNode* o, const SerdNode* dt, const SerdNode* lang) {
  auto* l = static_cast<Loader*>(h);
  TermText ts = l->term(s, nullptr, nullptr);
  TermText tp = l->term(p, nullptr, nullptr);
  TermText to = l->term(o, dt, lang);
  l->batch.push_back({ts, tp, to});
  if (l->batch.size() >= 4096) l->flush();
  return SERD_SUCCESS;
}

Store* load_model(std::string& skip) {
  static Store* store = nullptr;
  static std::string reason;
  static bool tried = false;
  if (!tried) {
    tried = true;
    reason = ensure_ntriples();
    if (reason.empty()) {
      Result<Store> created = Store::create();
      store = new Store(std::move(created).value());
      BulkLoader bl = BulkLoader::open(*store).value();
      Loader l;
      l.loader = &bl;
      SerdReader* reader = serd_reader_new(SERD_NTRIPLES, &l, nullptr, nullptr, nullptr, on_statement, nullptr);
      SerdStatus st = serd_reader_read_file(reader, reinterpret_cast<const std::uint8_t*>(cache_file.c_str()));
      serd_reader_free(reader);
      l.flush();
      if (st != SERD_SUCCESS || l.failed || !bl.commit().ok()) reason = "loading the model failed";
    }
  }
  skip = reason;
  return reason.empty() ? store : nullptr;
}

TermId id_of(const Store& s, const std::string& iri) { return s.terms().find_iri(iri); }

// Reference counts straight from the indexes, independent of the engine.
std::size_t ref_type_count(const Store& s) {
  return s.count({no_term, id_of(s, std::string(rdf_type)), id_of(s, cim + "Terminal")});
}

std::size_t ref_join(const Store& s) {
  TermId type = id_of(s, std::string(rdf_type)), term = id_of(s, cim + "Terminal");
  TermId eq = id_of(s, cim + "Terminal.ConductingEquipment"), tn = id_of(s, cim + "Terminal.TopologicalNode");
  std::size_t n = 0;
  for (Triple t : s.match({no_term, type, term})) n += s.count({t.s, eq, no_term}) * s.count({t.s, tn, no_term});
  return n;
}

std::size_t ref_classes(const Store& s) {
  std::unordered_set<TermId> classes;
  for (Triple t : s.match({no_term, id_of(s, std::string(rdf_type)), no_term})) classes.insert(t.o);
  return classes.size();
}

std::size_t ref_path(const Store& s) {
  TermId container = id_of(s, cim + "Equipment.EquipmentContainer");
  std::vector<TermId> steps = {id_of(s, cim + "VoltageLevel.Substation"), id_of(s, cim + "Substation.Region"),
                               id_of(s, cim + "SubGeographicalRegion.Region")};
  std::size_t n = 0;
  for (Triple t : s.match({no_term, container, no_term})) {
    std::unordered_set<TermId> seen;
    std::vector<TermId> queue{t.o};
    for (std::size_t i = 0; i < queue.size(); ++i) {
      for (TermId p : steps) {
        for (Triple u : s.match({queue[i], p, no_term})) {
          if (seen.insert(u.o).second) queue.push_back(u.o);
        }
      }
    }
    n += seen.size();
  }
  return n;
}

std::size_t ref_not_exists(const Store& s) {
  TermId type = id_of(s, std::string(rdf_type)), cls = id_of(s, cim + "EnergyConsumer");
  TermId name = id_of(s, cim + "IdentifiedObject.name"), eq = id_of(s, cim + "Terminal.ConductingEquipment");
  TermId connected = id_of(s, cim + "ACDCTerminal.connected"), f = s.terms().find(TermText::literal("false"));
  std::size_t n = 0;
  for (Triple t : s.match({no_term, type, cls})) {
    bool excluded = false;
    for (Triple term : s.match({no_term, eq, t.s})) excluded = excluded || s.count({term.s, connected, f}) > 0;
    if (!excluded) n += std::max<std::size_t>(1, s.count({t.s, name, no_term}));
  }
  return n;
}

// The sum of the SvPowerFlow.p values as doubles, in the engine's order of
// answers would be exact; the check allows for another order of addition.
double ref_sum_p(const Store& s) {
  double total = 0;
  for (Triple t : s.match({no_term, id_of(s, cim + "SvPowerFlow.p"), no_term})) {
    total += std::strtod(std::string(s.terms().lexical(t.o)).c_str(), nullptr);
  }
  return total;
}

std::size_t ref_sum_count(const Store& s) { return s.count({no_term, id_of(s, cim + "SvPowerFlow.p"), no_term}); }

enum class Answer { Rows, Count, Sum };

struct BenchQuery {
  const char* name;
  std::string text;
  std::function<std::size_t(const Store&)> reference;
  Answer answer = Answer::Rows;  // Count: the reference is the single COUNT value
};

const std::vector<BenchQuery>& queries() {
  static const std::vector<BenchQuery> q = {
      {"TypeScanCount", "SELECT (COUNT(?t) AS ?n) WHERE { ?t a cim:Terminal }", ref_type_count, Answer::Count},
      {"ThreePatternJoin",
       "SELECT ?t ?eq ?node WHERE { ?t a cim:Terminal ; cim:Terminal.ConductingEquipment ?eq ; "
       "cim:Terminal.TopologicalNode ?node }",
       ref_join},
      {"GroupByClass", "SELECT ?c (COUNT(?s) AS ?n) WHERE { ?s a ?c } GROUP BY ?c", ref_classes},
      {"ContainmentPath",
       "SELECT ?eq ?top WHERE { ?eq cim:Equipment.EquipmentContainer ?c . ?c "
       "(cim:VoltageLevel.Substation|cim:Substation.Region|cim:SubGeographicalRegion.Region)+ ?top }",
       ref_path},
      {"OptionalNotExists",
       "SELECT ?eq ?name WHERE { ?eq a cim:EnergyConsumer OPTIONAL { ?eq cim:IdentifiedObject.name ?name } "
       "FILTER NOT EXISTS { ?t cim:Terminal.ConductingEquipment ?eq ; cim:ACDCTerminal.connected \"false\" } }",
       ref_not_exists},
      {"SumCast", "SELECT (SUM(xsd:double(?p)) AS ?t) WHERE { ?f cim:SvPowerFlow.p ?p }", ref_sum_count,
       Answer::Sum},
  };
  return q;
}

// Runs a query to the end: the number of solutions, or the COUNT value. A
// SUM's value goes to `sum`.
std::size_t run_query(const Store& store, const Query& q, Answer answer, double* sum = nullptr) {
  QueryRun run = execute(q, store).value();
  std::size_t n = 0;
  while (run.next().value()) {
    if (answer == Answer::Count) return std::stoul(std::string(run.terms().lexical(run.solution()[0])));
    if (answer == Answer::Sum && sum != nullptr) {
      *sum = std::strtod(std::string(run.terms().lexical(run.solution()[0])).c_str(), nullptr);
    }
    ++n;
  }
  return n;
}

std::size_t peak_rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  }
  return 0;
}

void BM_Query(benchmark::State& state, const BenchQuery* bq) {
  std::string skip;
  Store* store = load_model(skip);
  if (store == nullptr) {
    state.SkipWithError(skip.c_str());
    return;
  }
  ParseOptions options;
  options.prefixes = {{"cim", cim}, {"xsd", "http://www.w3.org/2001/XMLSchema#"}};
  Result<Query> q = prepare_query(bq->text, options);
  if (!q.ok()) {
    state.SkipWithError(q.error().message.c_str());
    return;
  }
  std::size_t expected = bq->reference(*store);
  double sum = 0;
  std::size_t got = run_query(*store, q.value(), bq->answer, &sum);
  if (bq->answer == Answer::Sum) {
    // One row; its value against the sum made from the index.
    double want = ref_sum_p(*store);
    if (got != 1 || std::abs(sum - want) > 1e-9 * std::max(1.0, std::abs(want))) {
      std::string msg = "sum " + std::to_string(sum) + " differs from reference " + std::to_string(want);
      state.SkipWithError(msg.c_str());
      return;
    }
    state.counters["values"] = static_cast<double>(expected);
    got = expected;
  } else if (got != expected || expected == 0) {
    std::string msg = "result " + std::to_string(got) + " differs from reference " + std::to_string(expected);
    state.SkipWithError(msg.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(run_query(*store, q.value(), bq->answer));
  state.counters["results"] = static_cast<double>(got);
  state.counters["triples"] = static_cast<double>(store->size());
  state.counters["peak_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

// A reference timed in the same run: a full scan of the SPO index.
void BM_ScanAllTriples(benchmark::State& state) {
  std::string skip;
  Store* store = load_model(skip);
  if (store == nullptr) {
    state.SkipWithError(skip.c_str());
    return;
  }
  for (auto _ : state) {
    std::size_t n = 0;
    for (Triple t : store->match({})) n += t.o != no_term;
    benchmark::DoNotOptimize(n);
  }
  state.counters["triples"] = static_cast<double>(store->size());
}

const bool registered = [] {
  benchmark::RegisterBenchmark("ScanAllTriples", BM_ScanAllTriples)->Unit(benchmark::kMillisecond);
  for (const BenchQuery& q : queries()) {
    benchmark::RegisterBenchmark(q.name, BM_Query, &q)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
