// SPARQL queries a grid modeller writes, over the RealGrid model loaded into
// the store: a type scan with a count, a three-pattern join, a GROUP BY over
// all classes, a '+' path over containment, an OPTIONAL with FILTER NOT
// EXISTS, a case-insensitive REGEX over names, the distinct predicates of the
// graph and a SUM of cast values. The model is converted to N-Triples once
// with rapper (all files under one base IRI, so objects described in several
// files meet) and cached under the build directory. Each query's answer is
// first checked against one made directly from the store's indexes.
//
// Before the timed benchmarks, the same triples are loaded once into Oxigraph
// (npm package in bench/oxigraph) and each query text runs there too: the
// answers must agree with ours (solution counts, the COUNT or SUM value),
// then each side runs the query repeatedly and the table prints, per query,
// our median, Oxigraph's median and their ratio against the target.

#include <benchmark/benchmark.h>
#include <serd/serd.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <string_view>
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

// Names matching a case-insensitive pattern without regex operators, so the
// reference is a plain search of the lower-cased text.
constexpr std::string_view name_pattern = "limits at port";

std::size_t ref_names_matching(const Store& s) {
  std::size_t n = 0;
  for (Triple t : s.match({no_term, id_of(s, cim + "IdentifiedObject.name"), no_term})) {
    std::string text(s.terms().lexical(t.o));
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    n += text.find(name_pattern) != std::string::npos;
  }
  return n;
}

std::size_t ref_distinct_predicates(const Store& s) {
  std::unordered_set<TermId> predicates;
  for (Triple t : s.match({})) predicates.insert(t.p);
  return predicates.size();
}

enum class Answer { Rows, Count, Sum };

struct BenchQuery {
  const char* name;
  std::string text;  // without the prefixes, which `prologue` declares
  std::function<std::size_t(const Store&)> reference;
  Answer answer = Answer::Rows;  // Count: the reference is the single COUNT value
  double target = 4;             // how many times faster than Oxigraph we aim to be
};

// Both engines get the same text: the prefixes are declared in it.
const std::string prologue =
    "PREFIX cim: <" + cim + "> PREFIX xsd: <http://www.w3.org/2001/XMLSchema#> ";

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
      {"RegexNames",
       "SELECT ?o ?name WHERE { ?o cim:IdentifiedObject.name ?name FILTER REGEX(?name, \"" +
           std::string(name_pattern) + "\", \"i\") }",
       ref_names_matching},
      {"DistinctPredicates", "SELECT DISTINCT ?p WHERE { ?s ?p ?o }", ref_distinct_predicates},
      {"SumCast", "SELECT (SUM(xsd:double(?p)) AS ?t) WHERE { ?f cim:SvPowerFlow.p ?p }", ref_sum_count,
       Answer::Sum, 2},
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

Result<Query> prepare(const BenchQuery& bq) { return prepare_query(prologue + bq.text, ParseOptions{}); }

bool same_sum(double a, double b) { return std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b)); }

// Our answer checked against the one made from the indexes: the solution
// count (or COUNT value, or the SUM in `sum`), or the reason it is off.
struct Checked {
  std::size_t answer = 0;
  double sum = 0;
  std::string problem;
};

Checked check_ours(const Store& store, const Query& q, const BenchQuery& bq) {
  Checked out;
  std::size_t expected = bq.reference(store);
  std::size_t got = run_query(store, q, bq.answer, &out.sum);
  if (bq.answer == Answer::Sum) {
    // One row; its value against the sum made from the index.
    double want = ref_sum_p(store);
    if (got != 1 || !same_sum(out.sum, want)) {
      out.problem = "sum " + std::to_string(out.sum) + " differs from reference " + std::to_string(want);
    }
    out.answer = expected;  // the number of values summed
  } else if (got != expected || expected == 0) {
    out.problem = "result " + std::to_string(got) + " differs from reference " + std::to_string(expected);
  }
  if (bq.answer != Answer::Sum) out.answer = got;
  return out;
}

// Runs `once` at least 5 times and until a second has passed (at most 101
// runs), as the Oxigraph side does; the median in milliseconds.
template <class F>
double median_ms(F once) {
  std::vector<double> times;
  double total = 0;
  while ((times.size() < 5 || total < 1000) && times.size() < 101) {
    auto t0 = std::chrono::steady_clock::now();
    once();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    times.push_back(ms);
    total += ms;
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

struct OxigraphRow {
  std::string name;
  std::size_t rows = 0;
  std::string value;
  double ms = 0;
  int runs = 0;
};

// Every query in one node process that loads the triples once; empty when
// node or the package is missing, with the reason in `missing`.
std::vector<OxigraphRow> run_oxigraph(std::string& missing) {
  const fs::path dir = fs::path(WREN_SOURCE_DIR) / "bench" / "oxigraph";
  if (!fs::exists(dir / "node_modules" / "oxigraph")) {
    missing = "the Oxigraph package is not installed (npm ci in bench/oxigraph)";
    return {};
  }
  if (std::system("command -v node >/dev/null 2>&1") != 0) {
    missing = "node is not installed";
    return {};
  }
  const fs::path list = fs::temp_directory_path() / ("wren-bench-sparql-" + std::to_string(getpid()) + ".tsv");
  {
    std::ofstream out(list);
    for (const BenchQuery& q : queries()) out << q.name << '\t' << prologue << q.text << '\n';
  }
  std::string cmd = "node " + shell_quote((dir / "query.mjs").string()) + " " + shell_quote(cache_file.string()) +
                    " " + shell_quote(list.string());
  std::vector<OxigraphRow> rows;
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p != nullptr) {
    char line[4096] = {};
    while (std::fgets(line, sizeof line, p) != nullptr) {
      OxigraphRow r;
      char name[128] = {};
      int end = 0;
      if (std::sscanf(line, "%127s %zu %lf %d %n", name, &r.rows, &r.ms, &r.runs, &end) == 4) {
        r.name = name;
        r.value = line + end;
        while (!r.value.empty() && r.value.back() == '\n') r.value.pop_back();
        rows.push_back(r);
      }
    }
    if (pclose(p) != 0) rows.clear();
  }
  fs::remove(list);
  if (rows.size() != queries().size()) {
    missing = "Oxigraph failed to run the queries";
    rows.clear();
  }
  return rows;
}

// Whether Oxigraph's answer is ours: the solution count, or the single value.
bool agrees(const BenchQuery& bq, const Checked& ours, const OxigraphRow& theirs) {
  if (theirs.name != bq.name) return false;
  switch (bq.answer) {
    case Answer::Rows: return theirs.rows == ours.answer;
    case Answer::Count: return theirs.rows == 1 && theirs.value == std::to_string(ours.answer);
    case Answer::Sum: return theirs.rows == 1 && same_sum(std::strtod(theirs.value.c_str(), nullptr), ours.sum);
  }
  return false;
}

// The table of medians, ours against Oxigraph's; false when an answer is off.
bool compare_with_oxigraph() {
  std::string skip;
  Store* store = load_model(skip);
  if (store == nullptr) {
    std::printf("no comparison: %s\n", skip.c_str());
    return true;
  }
  std::string missing;
  std::vector<OxigraphRow> theirs = run_oxigraph(missing);
  if (!missing.empty()) std::printf("Oxigraph reference missing: %s; timing ours only\n", missing.c_str());
  bool all_agree = true;
  std::printf("%-20s %12s %12s %8s %7s  %s\n", "query", "ours ms", "Oxigraph ms", "ratio", "target", "answer");
  for (std::size_t i = 0; i < queries().size(); ++i) {
    const BenchQuery& bq = queries()[i];
    Result<Query> q = prepare(bq);
    if (!q.ok()) {
      std::printf("%-20s does not prepare: %s\n", bq.name, q.error().message.c_str());
      all_agree = false;
      continue;
    }
    Checked ours = check_ours(*store, q.value(), bq);
    if (!ours.problem.empty()) {
      std::printf("%-20s off reference: %s\n", bq.name, ours.problem.c_str());
      all_agree = false;
      continue;
    }
    const std::string answer =
        bq.answer == Answer::Sum ? std::to_string(ours.sum) : std::to_string(ours.answer);
    if (!theirs.empty() && !agrees(bq, ours, theirs[i])) {
      std::printf("%-20s answers differ: ours %s, Oxigraph %zu rows, first value %s\n", bq.name, answer.c_str(),
                  theirs[i].rows, theirs[i].value.c_str());
      all_agree = false;
      continue;
    }
    double ms = median_ms([&] { benchmark::DoNotOptimize(run_query(*store, q.value(), bq.answer)); });
    if (theirs.empty()) {
      std::printf("%-20s %12.3f %12s %8s %6.0fx  %s\n", bq.name, ms, "-", "-", bq.target, answer.c_str());
    } else {
      double ratio = theirs[i].ms / ms;
      std::printf("%-20s %12.3f %12.3f %7.1fx %6.0fx  %s%s\n", bq.name, ms, theirs[i].ms, ratio, bq.target,
                  answer.c_str(), ratio < bq.target ? "  BELOW TARGET" : "");
    }
  }
  double load[3] = {0, 0, 0};
  (void)getloadavg(load, 3);
  std::printf("medians of at least 5 runs and 1 s per query and side; load average %.1f %.1f %.1f\n", load[0],
              load[1], load[2]);
  return all_agree;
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
  Result<Query> q = prepare(*bq);
  if (!q.ok()) {
    state.SkipWithError(q.error().message.c_str());
    return;
  }
  Checked checked = check_ours(*store, q.value(), *bq);
  if (!checked.problem.empty()) {
    state.SkipWithError(checked.problem.c_str());
    return;
  }
  if (bq->answer == Answer::Sum) state.counters["values"] = static_cast<double>(checked.answer);
  std::size_t got = checked.answer;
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

// --no_oxigraph leaves out the comparison table (and Oxigraph's load), for
// profiling our side alone.
int main(int argc, char** argv) {
  bool compare = true;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--no_oxigraph") {
      compare = false;
      std::copy(argv + i + 1, argv + argc, argv + i);
      --argc;
      break;
    }
  }
  if (compare && !compare_with_oxigraph()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
