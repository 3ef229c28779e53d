// The modelling-quality family on the merged RealGrid model, beside decoding
// the same files in the same run. Before timing, the family's result is
// checked against its model-level count rules, which follow from the class
// counts alone.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "model/base.h"
#include "validation/rules/families.h"
#include "validation/rules/quality/quality.h"

namespace {

using wren::model::ModelIndex;
using wren::bench::realgrid_merged_model;

void BM_DecodeFiles(benchmark::State& state) { wren::bench::time_realgrid_decode(state); }

void BM_QualityRules(benchmark::State& state) {
  const ModelIndex* model = realgrid_merged_model();
  if (model == nullptr) {
    state.SkipWithError("RealGrid model set absent");
    return;
  }
  // Reference: the count rules alone, which the whole family must repeat first.
  std::size_t expected_global = 0;
  expected_global += wren::validation::check_no_tap_changer_control(*model).size();
  expected_global += wren::validation::check_no_regulating_control(*model).size();
  expected_global += wren::validation::check_no_shunt_compensator(*model).size();
  const auto reference = wren::validation::check_quality_rules(*model);
  std::size_t global = 0;
  for (const auto& f : reference) global += f.focus == "global" ? 1 : 0;
  if (global != expected_global) {
    state.SkipWithError("quality findings disagree with the count rules");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(wren::validation::check_quality_rules(*model));
  state.counters["findings"] = static_cast<double>(reference.size());
}

BENCHMARK(BM_DecodeFiles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QualityRules)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
