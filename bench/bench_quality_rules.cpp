// The modelling-quality family on the merged RealGrid model, beside decoding
// the same files in the same run. Before timing, the family's result is
// checked against its model-level count rules, which follow from the class
// counts alone.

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
#include "validation/rules/quality.h"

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

void BM_QualityRules(benchmark::State& state) {
  const ModelIndex* model = merged_model();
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
