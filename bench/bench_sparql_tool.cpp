// The sparql tool over the RealGrid model set: the graph build (decoded model
// to store) and the modeller queries run through call_tool, as a client sees
// them (first call builds the graph, later calls reuse it). Each query's row
// count is first checked against a count made directly from the store's
// indexes; the store's triple scan is the reference timed in the same run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "mcp/json_line.h"
#include "mcp/session.h"
#include "mcp/tools.h"
#include "model_graph/graph.h"
#include "workspace/model_set_cache.h"

namespace fs = std::filesystem;
using namespace wren;
using rdf::no_term;
using rdf::TermId;
using rdf::Triple;

namespace {

const fs::path model_dir = fs::path(WREN_DATA_DIR) / "models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";
// The references join this to local names, while the query texts write the cim: prefix; both must
// come to the same IRIs or the row check in BM_ToolQuery fails.
const std::string cim = "http://iec.ch/TC57/CIM100#";

// Either entry is set, or it is null and skip holds the reason, which each benchmark passes to
// SkipWithError. The entry is obtained through the session's workspace, so the two are kept
// together.
struct Loaded {
  mcp::Session session;
  workspace::ModelSetEntry* entry = nullptr;
  std::string skip;
};

// The field must include its colon, since whatever follows the matched prefix goes to stoul, which
// skips leading blanks and stops at the unit: "VmHWM:   20480 kB" gives 20480. Without /proc, or
// without the field, the result is 0.
std::size_t rss_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field, 0) == 0) return std::stoul(line.substr(std::string(field).size()));
  }
  return 0;
}

// The model set, decoded once for the whole run, its graph not yet built.
Loaded& loaded() {
  static Loaded l = [] {
    Loaded out{mcp::new_session(model_dir), nullptr, ""};
    if (!fs::is_directory(model_dir)) {
      out.skip = "no RealGrid model at " + model_dir.string();
      return out;
    }
    auto opened = workspace::open_model_set(out.session.workspace, std::nullopt);
    if (!opened.ok()) {
      out.skip = opened.error().message;
      return out;
    }
    out.entry = opened.value();
    return out;
  }();
  return l;
}

// Needs a non-null entry, so callers test that first. The reference belongs to the entry's current
// graph; fetch it again after BM_FirstToolCall has reset that graph.
const rdf::Store& store() { return workspace::model_set_graph(*loaded().entry).value()->store; }
TermId id_of(const std::string& iri) { return store().terms().find_iri(iri); }

std::size_t ref_type_count() { return 1; }  // one row: the COUNT

// A join yields one row per combination, so each terminal adds its equipment count times its node
// count: 2 and 1 give 2 rows, and a terminal lacking either gives 0. In a pattern, no_term leaves
// that position open.
std::size_t ref_join() {
  const rdf::Store& s = store();
  TermId type = id_of(std::string(rdf::rdf_type)), term = id_of(cim + "Terminal");
  TermId eq = id_of(cim + "Terminal.ConductingEquipment"), tn = id_of(cim + "Terminal.TopologicalNode");
  std::size_t n = 0;
  for (Triple t : s.match({no_term, type, term})) n += s.count({t.s, eq, no_term}) * s.count({t.s, tn, no_term});
  return n;
}

std::size_t ref_classes() {
  std::unordered_set<TermId> classes;
  for (Triple t : store().match({no_term, id_of(std::string(rdf::rdf_type)), no_term})) classes.insert(t.o);
  return classes.size();
}

// Walks breadth first from each equipment's container over the three properties and counts the
// distinct nodes reached, as the + path does. A voltage level leading to one substation, one
// subregion and one region gives 3 rows.
std::size_t ref_path() {
  const rdf::Store& s = store();
  TermId container = id_of(cim + "Equipment.EquipmentContainer");
  std::vector<TermId> steps = {id_of(cim + "VoltageLevel.Substation"), id_of(cim + "Substation.Region"),
                               id_of(cim + "SubGeographicalRegion.Region")};
  std::size_t n = 0;
  for (Triple t : s.match({no_term, container, no_term})) {
    // Fresh for each equipment, because two in the same container each get their own rows. The
    // container is not put in it: + needs at least one step, so the start counts only if a step
    // leads back to it.
    std::unordered_set<TermId> seen;
    std::vector<TermId> queue{t.o};
    // Indexed because the loop body appends to the queue, which can reallocate and would
    // invalidate iterators.
    for (std::size_t i = 0; i < queue.size(); ++i) {
      for (TermId p : steps) {
        for (Triple u : s.match({queue[i], p, no_term})) {
          // Queuing a node only on its first insertion removes duplicates and ends the walk even
          // if the data has a cycle.
          if (seen.insert(u.o).second) queue.push_back(u.o);
        }
      }
    }
    n += seen.size();
  }
  return n;
}

std::size_t ref_not_exists() {
  const rdf::Store& s = store();
  TermId type = id_of(std::string(rdf::rdf_type)), cls = id_of(cim + "EnergyConsumer");
  TermId name = id_of(cim + "IdentifiedObject.name"), eq = id_of(cim + "Terminal.ConductingEquipment");
  TermId connected = id_of(cim + "ACDCTerminal.connected");
  TermId f = s.terms().find(rdf::TermText::typed_literal("false", "http://www.w3.org/2001/XMLSchema#boolean"));
  std::size_t n = 0;
  for (Triple t : s.match({no_term, type, cls})) {
    bool excluded = false;
    // One terminal with connected false is enough to exclude the consumer; a terminal with no
    // connected value does not.
    for (Triple term : s.match({no_term, eq, t.s})) excluded = excluded || s.count({term.s, connected, f}) > 0;
    // OPTIONAL keeps a consumer without a name as one row with ?name unbound, hence the floor of
    // 1: 0 names give 1 row, 2 names give 2.
    if (!excluded) n += std::max<std::size_t>(1, s.count({t.s, name, no_term}));
  }
  return n;
}

struct BenchQuery {
  const char* name;
  std::string text;
  std::function<std::size_t()> reference;
};

// The modeller queries; connected is an xsd:boolean here, so the last one
// compares with the boolean false.
const std::vector<BenchQuery>& queries() {
  // Static because the registered benchmarks keep pointers to these elements for the whole run.
  static const std::vector<BenchQuery> q = {
      {"TypeScanCount", "SELECT (COUNT(?t) AS ?n) WHERE { ?t a cim:Terminal }", ref_type_count},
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
       "FILTER NOT EXISTS { ?t cim:Terminal.ConductingEquipment ?eq ; cim:ACDCTerminal.connected false } }",
       ref_not_exists},
  };
  return q;
}

// The tool's row count, from its "(N row(s))" line; -1 on an error.
long long tool_rows(const std::string& query) {
  nlohmann::json args = {{"query", query}, {"limit", 100}};
  mcp::ToolOutcome out = mcp::call_tool(loaded().session, "sparql", args);
  if (out.kind != mcp::ToolOutcome::Kind::Ok) {
    std::cerr << out.text << "\n";
    return -1;
  }
  // Searches from the end so that row text containing the same characters is passed over. Adding 2
  // skips the newline and the bracket, and stoll stops at the blank: "(42 row(s))" gives 42.
  const std::size_t open = out.text.rfind("\n(");
  if (open == std::string::npos) return -1;
  return std::stoll(out.text.substr(open + 2));
}

// The graph build from the decoded model, timed afresh each iteration.
void BM_GraphBuild(benchmark::State& state) {
  Loaded& l = loaded();
  if (l.entry == nullptr) {
    state.SkipWithError(l.skip.c_str());
    return;
  }
  model_graph::StoreCounters counters;
  std::size_t memory = 0, distinct = 0;
  for (auto _ : state) {
    // Builds into a local and leaves the entry's own graph alone. The local is destroyed inside
    // the loop, so freeing the store is part of the measured time.
    auto built = model_graph::build_store(*l.entry->model);
    if (!built.ok()) {
      state.SkipWithError(model_graph::error_text(built.error()).c_str());
      return;
    }
    counters = built.value().counters;
    memory = built.value().store.memory_bytes();
    distinct = built.value().store.size();
  }
  state.counters["triples"] = static_cast<double>(counters.triples);
  state.counters["distinct"] = static_cast<double>(distinct);
  state.counters["objects"] = static_cast<double>(counters.objects);
  state.counters["unknown_attrs"] = static_cast<double>(counters.unknown_attributes);
  state.counters["store_MiB"] = static_cast<double>(memory) / (1024.0 * 1024.0);
  // The value is the triples of one build; the flag multiplies it by the iterations before
  // dividing by time, so 5 builds of 2 million in 10 s show 1 million per second.
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(counters.triples), benchmark::Counter::kIsIterationInvariantRate);
}

// The first sparql call on a freshly opened model set: graph build plus query.
void BM_FirstToolCall(benchmark::State& state) {
  Loaded& l = loaded();
  if (l.entry == nullptr) {
    state.SkipWithError(l.skip.c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    // Drops only the graph and keeps the decoded model, so decoding is not measured. The timer is
    // paused to leave out freeing the old graph.
    l.entry->graph.reset();
    state.ResumeTiming();
    benchmark::DoNotOptimize(tool_rows("SELECT (COUNT(?t) AS ?n) WHERE { ?t a cim:Terminal }"));
  }
}

void BM_ToolQuery(benchmark::State& state, const BenchQuery* bq) {
  Loaded& l = loaded();
  if (l.entry == nullptr) {
    state.SkipWithError(l.skip.c_str());
    return;
  }
  const long long got = tool_rows(bq->text);  // builds the graph when not built yet
  const model_graph::GraphStore* graph = l.entry->graph.get();
  const std::size_t expected = bq->reference();
  // The sign is tested before the cast, which would turn -1 into a huge count. Zero expected rows
  // are refused too, since agreement on an empty result would prove nothing.
  if (got < 0 || static_cast<std::size_t>(got) != expected || expected == 0) {
    std::string msg = "rows " + std::to_string(got) + " differ from reference " + std::to_string(expected);
    state.SkipWithError(msg.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(tool_rows(bq->text));
  if (l.entry->graph.get() != graph) state.SkipWithError("a later call rebuilt the graph");
  state.counters["rows"] = static_cast<double>(got);
  // The peak covers the whole process since its start, including decoding and earlier benchmarks,
  // not this query alone.
  state.counters["peak_MiB"] = static_cast<double>(rss_kib("VmHWM:")) / 1024.0;
}

// Reference: a full scan of the SPO index of the same store.
void BM_ScanAllTriples(benchmark::State& state) {
  Loaded& l = loaded();
  if (l.entry == nullptr) {
    state.SkipWithError(l.skip.c_str());
    return;
  }
  // Fetched before the loop so that a graph build is not timed as part of the scan.
  const rdf::Store& s = store();
  for (auto _ : state) {
    std::size_t n = 0;
    for (Triple t : s.match({})) n += t.o != no_term;
    benchmark::DoNotOptimize(n);
  }
  state.counters["triples"] = static_cast<double>(s.size());
}

// The initialiser exists for its side effect: it registers everything before main runs. It does
// not call loaded(), so the model is decoded only once a benchmark starts.
const bool registered = [] {
  benchmark::RegisterBenchmark("GraphBuild", BM_GraphBuild)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("FirstToolCall", BM_FirstToolCall)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("ScanAllTriples", BM_ScanAllTriples)->Unit(benchmark::kMillisecond);
  for (const BenchQuery& q : queries()) {
    benchmark::RegisterBenchmark(q.name, BM_ToolQuery, &q)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
