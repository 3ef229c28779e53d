// The first sparql call's own work on RealGrid: the SPARQL graph built from
// the decoded model set, against Oxigraph loading the set's four RDF/XML files
// (npm package in bench/oxigraph, installed by scripts/setup.sh), timed in the
// same run. Before timing, both stores must agree on the number of
// IdentifiedObject.name triples; the ratio of the median times is printed.
// Then the graph of a file whose names all share one value of a fixed hash,
// against ordinary names.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bench_support.h"
#include "colliding_files.h"
#include "rdf/term.h"
#include "model_graph/error.h"
#include "model_graph/graph.h"
#include "model_graph/iri.h"

namespace {

namespace fs = std::filesystem;
using namespace wren;

// The files' name predicate; the graph writes CIM predicates in one namespace.
constexpr const char* name_predicate = "http://iec.ch/TC57/2013/CIM-schema-cim16#IdentifiedObject.name";

const model::ModelIndex* realgrid() {
  static const std::optional<model::ModelIndex> model = []() -> std::optional<model::ModelIndex> {
    const auto files = bench::realgrid_files();
    if (!bench::all_exist(files)) return std::nullopt;
    auto r = model::decode_model_set(files, bench::cgmes_registry());
    if (!r.ok()) return std::nullopt;
    return std::move(r).value();
  }();
  return model ? &*model : nullptr;
}

struct OxigraphRun {
  long long triples = -1;
  double ms = 0;
  long long names = -1;
};

// One Oxigraph load in a node process; triples -1 when node or the package is missing.
OxigraphRun run_oxigraph() {
  const fs::path script = fs::path(WREN_SOURCE_DIR) / "bench" / "oxigraph" / "load.mjs";
  OxigraphRun out;
  if (!fs::exists(fs::path(WREN_SOURCE_DIR) / "bench" / "oxigraph" / "node_modules" / "oxigraph")) return out;
  std::string cmd = "node '" + script.string() + "' '" + name_predicate + "'";
  for (const auto& f : bench::realgrid_files()) cmd += " '" + f + "'";
  cmd += " 2>/dev/null";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return out;
  char line[256] = {};
  const bool got = std::fgets(line, sizeof line, p) != nullptr;
  if (pclose(p) != 0 || !got) return out;
  if (std::sscanf(line, "%lld %lf %lld", &out.triples, &out.ms, &out.names) != 3) out.triples = -1;
  return out;
}

long long our_names(const rdf::Store& store) {
  const rdf::TermId p = store.terms().find_iri(std::string(model_graph::fallback_cim_namespace) + "IdentifiedObject.name");
  return p == rdf::no_term ? 0 : static_cast<long long>(store.count({rdf::no_term, p, rdf::no_term}));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Checks the agreement and prints the ratio; false when they disagree.
bool compare_with_oxigraph() {
  const model::ModelIndex* model = realgrid();
  if (model == nullptr) {
    std::printf("model data absent: %s\n", bench::realgrid_dir);
    return true;
  }
  std::vector<double> ours;
  long long names = -1;
  std::size_t triples = 0;
  for (int i = 0; i < 7; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    auto built = model_graph::build_store(*model);
    const auto t1 = std::chrono::steady_clock::now();
    if (!built.ok()) return false;
    ours.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    names = our_names(built.value().store);
    triples = built.value().store.size();
  }
  std::vector<double> theirs;
  OxigraphRun ox;
  for (int i = 0; i < 3; ++i) {
    ox = run_oxigraph();
    if (ox.triples < 0) {
      std::printf("graph build: %.0f ms (median of %zu); Oxigraph not installed (scripts/setup.sh)\n", median(ours),
                  ours.size());
      return true;
    }
    theirs.push_back(ox.ms);
  }
  std::printf("graph: %zu triples, %lld IdentifiedObject.name; Oxigraph: %lld triples, %lld IdentifiedObject.name\n",
              triples, names, ox.triples, ox.names);
  if (names != ox.names) {
    std::printf("the stores disagree\n");
    return false;
  }
  double load[3] = {0, 0, 0};
  (void)getloadavg(load, 3);
  std::printf("graph build %.0f ms (median of %zu), Oxigraph load %.0f ms (median of %zu): %.1fx (target 40x); "
              "load average %.1f\n",
              median(ours), ours.size(), median(theirs), theirs.size(), median(theirs) / median(ours), load[0]);
  return true;
}

void BM_GraphBuild(benchmark::State& state) {
  const model::ModelIndex* model = realgrid();
  if (model == nullptr) return state.SkipWithError("model data absent");
  std::size_t triples = 0;
  for (auto _ : state) {
    auto built = model_graph::build_store(*model);
    if (!built.ok()) return state.SkipWithError(model_graph::error_text(built.error()).c_str());
    triples = built.value().store.size();
  }
  state.counters["triples/s"] =
      benchmark::Counter(static_cast<double>(triples), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_GraphBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

// The graph of a file whose names all share one value of a fixed hash (the
// term dictionary's former one), against ordinary names: with that hash the
// first took seconds (the dictionary one chain), with the keyed hash both
// take a few milliseconds. Checked first: both graphs hold as many triples.
std::size_t colliding_graph_triples(const model::ModelIndex& model) {
  auto built = model_graph::build_store(model);
  return built.ok() ? built.value().store.size() : 0;
}

void BM_GraphBuildCollidingNames(benchmark::State& state) {
  const bench::Shared what = bench::shared_of(state);
  state.SetLabel(bench::shared_label(what));
  auto decoded = model::decode_rdfxml(bench::colliding_file(what), bench::cgmes_registry());
  if (!decoded.ok()) return state.SkipWithError(decoded.error().message.c_str());
  static const std::size_t expected = [] {
    auto ordinary = model::decode_rdfxml(bench::colliding_file(bench::Shared::Nothing), bench::cgmes_registry());
    return ordinary.ok() ? colliding_graph_triples(ordinary.value()) : 0;
  }();
  if (expected == 0 || colliding_graph_triples(decoded.value()) != expected) {
    return state.SkipWithError("triple count differs from the ordinary file's");
  }
  for (auto _ : state) benchmark::DoNotOptimize(colliding_graph_triples(decoded.value()));
}

BENCHMARK(BM_GraphBuildCollidingNames)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!compare_with_oxigraph()) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
