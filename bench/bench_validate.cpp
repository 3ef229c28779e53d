// The shape validation pass on a large real model set (the merged RealGrid
// model): hand-built shape rows of every path kind, on one thread and on the
// automatic worker count. Before timing, the findings of one rule are checked
// against a count worked out directly from the model, and the parallel
// findings against the one-thread findings.
//
// Then the whole validate tool on RealGrid with common and quality checks, as
// the first call of a new session (decoding included), and the run alone on
// files decoded beforehand; both checked first against the finding count of
// the run through its other entry. Last, decoding and validating a file whose
// ids all share one value of a fixed hash, against ordinary ids.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "colliding_files.h"
#include "mcp/session.h"
#include "mcp/tools.h"
#include "model/base.h"
#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/read_pipeline.h"
#include "model/type_registry.h"
#include "schema/shacl/shape_row.h"
#include "schema/vocabulary_source.h"
#include "validation/accessors.h"
#include "validation/bag.h"
#include "validation/options.h"
#include "validation/run.h"

namespace {

namespace fs = std::filesystem;
namespace sh = wren::schema::shacl;
using wren::model::ModelIndex;
using wren::validation::Findings;

const char* const set_dir = WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";

const wren::model::TypeRegistry& registry() {
  static const wren::model::TypeRegistry r = wren::model::build_type_registry(
      wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  return r;
}

const ModelIndex* merged_model() {
  static const ModelIndex* model = [] () -> const ModelIndex* {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(set_dir, ec)) {
      if (e.path().extension() == ".xml") files.push_back(e.path().string());
    }
    if (files.empty()) return nullptr;
    std::sort(files.begin(), files.end());
    auto decoded = wren::model::decode_model_set(files, registry());
    if (!decoded.ok()) return nullptr;
    return new ModelIndex(std::move(decoded).value());  // kept for every benchmark
  }();
  return model;
}

sh::Constraint constraint(sh::ConstraintKind kind, std::string_view key, std::uint32_t count,
                          sh::ConstraintOperand operand = {}) {
  sh::Constraint c;
  c.kind = kind;
  c.count = count;
  c.operand = operand;
  c.rule = {key, key, {}, "sh:Violation"};
  c.message = key;
  return c;
}

// Rows over the model's busiest classes: an inverse count, a sequence ending
// in a type step, a sequence through an inverse step, a subjects-of target and
// plain predicates with datatype and range checks.
struct Rows {
  std::deque<std::vector<sh::Constraint>> constraints;
  std::deque<sh::PropertyShape> properties;
  std::deque<std::vector<const sh::PropertyShape*>> lists;
  std::deque<std::vector<sh::ShapeTarget>> targets;
  std::deque<std::vector<sh::PathStep>> steps;
  std::vector<sh::NodeShape> shapes;
  std::vector<const sh::NodeShape*> refs;

  const sh::PropertyShape* property(sh::ShapePath path, std::vector<sh::Constraint> cs) {
    return &properties.emplace_back(sh::PropertyShape{path, constraints.emplace_back(std::move(cs))});
  }
  sh::ShapePath sequence(std::vector<sh::PathStep> s) {
    return sh::ShapePath{sh::PathKind::Sequence, {}, steps.emplace_back(std::move(s))};
  }
  void shape(std::vector<sh::ShapeTarget> t, std::vector<const sh::PropertyShape*> p) {
    sh::NodeShape s;
    s.targets = targets.emplace_back(std::move(t));
    s.properties = lists.emplace_back(std::move(p));
    shapes.push_back(s);
  }
};

constexpr std::string_view line_key[] = {"ACLineSegment"};
constexpr std::string_view terminal_key[] = {"Terminal"};
constexpr std::string_view level_keys[] = {"VoltageLevel"};
constexpr std::string_view container_keys[] = {"VoltageLevel", "Bay", "Substation", "Line"};

Rows& rows() {
  static Rows* r = [] {
    auto* rows = new Rows;
    rows->shapes.reserve(8);
    rows->shape({sh::ShapeTarget{sh::TargetKind::TargetClass, line_key, {}}},
                {rows->property({sh::PathKind::Inverse, "Terminal.ConductingEquipment", {}},
                                {constraint(sh::ConstraintKind::MinCount, "terminals-min", 1),
                                 constraint(sh::ConstraintKind::MaxCount, "terminals-max", 1)}),
                 rows->property({sh::PathKind::Predicate, "ACLineSegment.r", {}},
                                {constraint(sh::ConstraintKind::Datatype, "r-float", 0, std::string_view("float")),
                                 constraint(sh::ConstraintKind::MinInclusive, "r-min", 0, 0.0)})});
    rows->shape({sh::ShapeTarget{sh::TargetKind::TargetClass, terminal_key, {}}},
                {rows->property(rows->sequence({{sh::PathStepKind::Predicate, "Terminal.ConductingEquipment"},
                                                {sh::PathStepKind::Predicate, "Equipment.EquipmentContainer"},
                                                {sh::PathStepKind::TypeStep, {}}}),
                                {constraint(sh::ConstraintKind::TypeIn, "container-type", 0,
                                            std::span<const std::string_view>(container_keys))})});
    rows->shape({sh::ShapeTarget{sh::TargetKind::TargetClass, level_keys, {}}},
                {rows->property(rows->sequence({{sh::PathStepKind::Inverse, "Equipment.EquipmentContainer"},
                                                {sh::PathStepKind::Predicate, "IdentifiedObject.name"}}),
                                {constraint(sh::ConstraintKind::MaxCount, "level-contents", 5)})});
    rows->shape({sh::ShapeTarget{sh::TargetKind::TargetSubjectsOf, {}, "IdentifiedObject.name"}},
                {rows->property({sh::PathKind::Predicate, "IdentifiedObject.name", {}},
                                {constraint(sh::ConstraintKind::MaxLength, "name-length", 8)})});
    for (const auto& s : rows->shapes) rows->refs.push_back(&s);
    return rows;
  }();
  return *r;
}

// ACLineSegments whose number of referring terminals differs from 1, counted
// directly from the model.
std::size_t expected_terminal_findings(const ModelIndex& model) {
  std::unordered_map<std::string_view, std::size_t> terminals;
  for (const auto& o : model.objects()) {
    if (wren::validation::is_nc_object(o)) continue;
    for (std::string_view id : wren::validation::object_refs(o, "Terminal.ConductingEquipment")) ++terminals[id];
  }
  std::size_t n = 0;
  for (std::string_view id : model.ids_of_class("ACLineSegment")) {
    if (model.find_object(id) && terminals[id] != 1) ++n;
  }
  return n;
}

bool checked(benchmark::State& state, const ModelIndex*& model) {
  model = merged_model();
  if (!model) {
    state.SkipWithError("RealGrid model set is absent");
    return false;
  }
  static const bool ok = [&] {
    const Findings one = wren::validation::validate_shapes(*model, true, rows().refs, {.workers = 1}).joined();
    const Findings many = wren::validation::validate_shapes(*model, true, rows().refs).joined();
    const std::size_t terminal_findings = static_cast<std::size_t>(std::count_if(
        one.begin(), one.end(),
        [](const auto& f) { return f.shape() == "terminals-min" || f.shape() == "terminals-max"; }));
    const std::size_t want = expected_terminal_findings(*model);
    std::fprintf(stderr, "objects %zu, findings %zu, terminal findings %zu (expected %zu)\n", model->object_count(),
                 one.size(), terminal_findings, want);
    return one == many && terminal_findings == want;
  }();
  if (!ok) state.SkipWithError("findings differ from the reference");
  return ok;
}

void run(benchmark::State& state, std::size_t workers) {
  const ModelIndex* model = nullptr;
  if (!checked(state, model)) return;
  std::size_t findings = 0;
  for (auto _ : state) {
    const wren::validation::FindingLists f =
        wren::validation::validate_shapes(*model, true, rows().refs, {.workers = workers});
    findings = f.size();
    benchmark::DoNotOptimize(f.parts().data());
  }
  state.counters["findings"] = static_cast<double>(findings);
  state.counters["objects/s"] =
      benchmark::Counter(static_cast<double>(model->object_count()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_ShapePassOneThread(benchmark::State& state) { run(state, 1); }
void BM_ShapePassAutomatic(benchmark::State& state) { run(state, 0); }

BENCHMARK(BM_ShapePassOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShapePassAutomatic)->Unit(benchmark::kMillisecond)->UseRealTime();

std::vector<std::string> set_files() { return wren::bench::xml_files(set_dir); }

std::vector<ModelIndex> decoded_files() {
  auto decoded = wren::model::decode_files(set_files(), wren::schema::type_registry());
  if (!decoded.ok()) return {};
  return std::move(decoded).value();
}

wren::validation::ValidationOptions common_quality(const std::vector<ModelIndex>& files) {
  return wren::validation::options_for_model_set(files, std::nullopt, std::nullopt, true, true, {});
}

// The counts line the tool must give: the run's findings counted by severity.
const std::string& expected_counts_line() {
  static const std::string line = [] {
    std::vector<ModelIndex> files = decoded_files();
    if (files.empty()) return std::string();
    const auto options = common_quality(files);
    const Findings findings = wren::validation::run_validation(std::move(files), options);
    std::size_t by[3] = {0, 0, 0};
    for (const auto& f : findings) {
      by[0] += f.severity() == wren::validation::Severity::Violation;
      by[1] += f.severity() == wren::validation::Severity::Warning;
      by[2] += f.severity() == wren::validation::Severity::Info;
    }
    return std::to_string(findings.size()) + " finding(s): " + std::to_string(by[0]) + " sh:Violation, " +
           std::to_string(by[1]) + " sh:Warning, " + std::to_string(by[2]) + " sh:Info\n";
  }();
  return line;
}

const nlohmann::json validate_arguments = {{"common", true}, {"quality", true}};

void BM_ValidateToolRealGridCold(benchmark::State& state) {
  if (set_files().empty() || expected_counts_line().empty()) {
    state.SkipWithError("RealGrid model set is absent");
    return;
  }
  {
    wren::mcp::Session session = wren::mcp::new_session(set_dir);
    const auto outcome = wren::mcp::call_tool(session, "validate", validate_arguments);
    if (!outcome.text.starts_with(expected_counts_line())) {
      state.SkipWithError("the report's counts differ from the run's");
      return;
    }
  }
  for (auto _ : state) {
    // A new session: the tool decodes the model set and runs the validation.
    wren::mcp::Session session = wren::mcp::new_session(set_dir);
    const auto outcome = wren::mcp::call_tool(session, "validate", validate_arguments);
    benchmark::DoNotOptimize(outcome.text.data());
  }
}

void BM_ValidationRunRealGrid(benchmark::State& state) {
  if (set_files().empty() || expected_counts_line().empty()) {
    state.SkipWithError("RealGrid model set is absent");
    return;
  }
  std::size_t findings = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<ModelIndex> files = decoded_files();
    const auto options = common_quality(files);
    state.ResumeTiming();
    auto run = wren::validation::validate_model_set(std::move(files), options);
    findings = run.findings.size();
    state.PauseTiming();
    { const auto dropped = std::move(run); }  // freed untimed: the tool keeps the run
    state.ResumeTiming();
  }
  if (!expected_counts_line().starts_with(std::to_string(findings) + " ")) state.SkipWithError("finding count differs");
  state.counters["findings"] = static_cast<double>(findings);
}

BENCHMARK(BM_ValidateToolRealGridCold)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_ValidationRunRealGrid)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(5);

// Decoding and validating a file whose ids all share one value of a fixed
// hash (the id table's former one), against ordinary ids: with fixed hashes
// the first took tens of seconds (every table keyed by id one chain), with
// the keyed hash both take the same fraction of a second. Checked first: both
// give the same number of findings.
std::size_t colliding_findings(wren::bench::Shared what) {
  auto decoded = wren::model::decode_rdfxml(wren::bench::colliding_file(what), wren::schema::type_registry());
  if (!decoded.ok() || decoded.value().object_count() != wren::bench::colliding_file_objects) return 0;
  std::vector<ModelIndex> files;
  files.push_back(std::move(decoded).value());
  const auto options = wren::validation::options_for_model_set(files, std::nullopt, std::nullopt, false, false, {});
  return wren::validation::validate_model_set(std::move(files), options).findings.size();
}

void BM_ValidateCollidingIds(benchmark::State& state) {
  const wren::bench::Shared what = wren::bench::shared_of(state);
  state.SetLabel(wren::bench::shared_label(what));
  static const std::size_t expected = colliding_findings(wren::bench::Shared::Nothing);
  if (expected == 0) return state.SkipWithError("the ordinary file gives no findings");
  (void)wren::bench::colliding_file(what);  // made before the timing
  std::size_t findings = 0;
  for (auto _ : state) findings = colliding_findings(what);
  if (findings != expected) state.SkipWithError("finding count differs from the ordinary file's");
  state.counters["findings"] = static_cast<double>(findings);
}

BENCHMARK(BM_ValidateCollidingIds)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
