// The header dependency and equipment-boundary families on the merged
// RealGrid model, beside decoding the same files in the same run. Before
// timing, the header family's result is checked against the header count
// (a CGMES 2.4 set: no profile is one the family checks, so no finding).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "model/base.h"
#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/type_registry.h"
#include "validation/rules/equipment_boundary.h"
#include "validation/rules/prof10.h"

namespace {

namespace fs = std::filesystem;
using wren::model::ModelIndex;

const char* const set_dir = WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";

const wren::model::TypeRegistry& registry() {
  static const wren::model::TypeRegistry r = wren::model::build_type_registry(
      wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  return r;
}

const std::vector<std::string>& set_files() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(set_dir, ec)) {
      if (e.path().extension() == ".xml") out.push_back(e.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }();
  return files;
}

const ModelIndex* merged_model() {
  static const ModelIndex* model = []() -> const ModelIndex* {
    if (set_files().empty()) return nullptr;
    auto decoded = wren::model::decode_model_set(set_files(), registry());
    if (!decoded.ok()) return nullptr;
    return new ModelIndex(std::move(decoded).value());  // kept for every benchmark
  }();
  return model;
}

void BM_DecodeFiles(benchmark::State& state) {
  if (set_files().empty()) {
    state.SkipWithError("RealGrid model set absent");
    return;
  }
  for (auto _ : state) {
    auto decoded = wren::model::decode_files(set_files(), registry());
    benchmark::DoNotOptimize(decoded);
  }
}

void BM_Prof10Rules(benchmark::State& state) {
  const ModelIndex* model = merged_model();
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
  const ModelIndex* model = merged_model();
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
