// The header dependency and equipment-boundary families on the merged
// RealGrid model, beside decoding the same files in the same run. Before
// timing, the header family's result is checked against the header count
// (a CGMES 2.4 set: no profile is one the family checks, so no finding).

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "model/base.h"
#include "validation/rules/families.h"
#include "validation/rules/header/prof10.h"

namespace {

using wren::model::ModelIndex;
using wren::bench::realgrid_merged_model;

void BM_DecodeFiles(benchmark::State& state) { wren::bench::time_realgrid_decode(state); }

void BM_Prof10Rules(benchmark::State& state) {
  const ModelIndex* model = realgrid_merged_model();
  if (model == nullptr) {
    state.SkipWithError("RealGrid model set absent");
    return;
  }
  if (!wren::validation::check_prof10_rules(*model).empty() || model->ids_of_class("FullModel").empty()) {
    state.SkipWithError("unexpected header findings on RealGrid");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(wren::validation::check_prof10_rules(*model));
}

void BM_EquipmentBoundaryRules(benchmark::State& state) {
  const ModelIndex* model = realgrid_merged_model();
  if (model == nullptr) {
    state.SkipWithError("RealGrid model set absent");
    return;
  }
  std::size_t findings = 0;
  for (auto _ : state) {
    auto out = wren::validation::check_equipment_boundary_rules(*model);
    findings = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["findings"] = static_cast<double>(findings);
}

BENCHMARK(BM_DecodeFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Prof10Rules)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EquipmentBoundaryRules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
