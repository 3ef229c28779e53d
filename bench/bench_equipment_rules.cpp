// The EQ rule family on a large real EQ file against decoding that file, both
// timed in the same run: the family should take at most half the decode time.
// Before timing, the decoded object count and the family's finding count are
// checked against reference figures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "validation/rules/families.h"

namespace {

using wren::model::ModelIndex;

const char* const eq_path = WREN_DATA_DIR
    "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2/"
    "CGMES_v2.4.15_RealGridTestConfiguration_EQ_V2.xml";

constexpr std::size_t eq_objects = 126793;
// Findings of the family's rules on that file.
constexpr std::size_t eq_findings = 13668;

// Decoded once, checked once; null when the data is absent or off reference.
const ModelIndex* eq_model(benchmark::State& state) {
  static std::optional<ModelIndex> model;
  static std::string problem;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!std::filesystem::exists(eq_path)) {
      problem = "RealGrid EQ file not found";
    } else if (auto r = wren::model::decode_file(eq_path, wren::bench::cgmes_registry()); !r.ok()) {
      problem = "decode failed: " + r.error().message;
    } else if (r.value().object_count() != eq_objects) {
      problem = "object count " + std::to_string(r.value().object_count()) + " is not the reference";
    } else {
      const auto all = wren::validation::check_equipment_rules(r.value());
      wren::bench::print_key_counts(all);
      const std::size_t findings = all.size();
      if (findings != eq_findings) {
        problem = "finding count " + std::to_string(findings) + " is not the reference";
      } else {
        model.emplace(std::move(r.value()));
      }
    }
  }
  if (!model) state.SkipWithError(problem.c_str());
  return model ? &*model : nullptr;
}

void BM_DecodeEqFile(benchmark::State& state) {
  if (eq_model(state) == nullptr) return;
  const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(eq_path));
  for (auto _ : state) {
    auto r = wren::model::decode_file(eq_path, wren::bench::cgmes_registry());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["objects"] = static_cast<double>(eq_objects);
}
BENCHMARK(BM_DecodeEqFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EquipmentRules(benchmark::State& state) {
  const ModelIndex* model = eq_model(state);
  if (model == nullptr) return;
  for (auto _ : state) {
    auto findings = wren::validation::check_equipment_rules(*model);
    benchmark::DoNotOptimize(findings);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->object_count()));
}
BENCHMARK(BM_EquipmentRules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
