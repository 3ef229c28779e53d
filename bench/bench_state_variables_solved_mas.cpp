// The solved SV family on the merged RealGrid model against decoding the same
// set, both timed in the same run: the family should take at most half the
// decode time. The family is called directly, since the set's headers do not
// declare it solved. Before timing, the merged object count and the family's
// finding count are checked against reference figures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/type_registry.h"
#include "validation/rules/state_variables_solved_mas.h"

namespace {

using wren::model::ModelIndex;

const std::string set_dir = WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2/";
const std::vector<std::string> set_files = {
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_EQ_V2.xml",
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_SSH_V2.xml",
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_SV_V2.xml",
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_TP_V2.xml",
};

constexpr std::size_t kMergedObjects = 149166;
constexpr std::size_t kFindings = 848;

const wren::model::TypeRegistry& registry() {
  static const wren::model::TypeRegistry r =
      wren::model::build_type_registry(wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  return r;
}

void print_counts(const wren::validation::Findings& findings) {
  std::vector<std::pair<std::string_view, std::size_t>> counts;
  for (const auto& f : findings) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape; });
    if (it == counts.end()) {
      counts.emplace_back(f.shape, 1);
    } else {
      ++it->second;
    }
  }
  for (const auto& [key, n] : counts) std::fprintf(stderr, "%8zu  %.*s\n", n, static_cast<int>(key.size()), key.data());
}

// Decoded and merged once, checked once; null when the data is absent or off reference.
const ModelIndex* merged_model(benchmark::State& state) {
  static std::optional<ModelIndex> model;
  static std::string problem;
  static bool tried = false;
  if (!tried) {
    tried = true;
    if (!std::all_of(set_files.begin(), set_files.end(),
                     [](const std::string& f) { return std::filesystem::exists(f); })) {
      problem = "RealGrid model set not found";
    } else if (auto r = wren::model::decode_model_set(set_files, registry()); !r.ok()) {
      problem = "decode failed: " + r.error().message;
    } else {
      const auto all = wren::validation::check_state_variables_solved_mas_rules(r.value());
      std::fprintf(stderr, "merged objects %zu, findings %zu\n", r.value().object_count(), all.size());
      print_counts(all);
      if (r.value().object_count() != kMergedObjects) {
        problem = "object count " + std::to_string(r.value().object_count()) + " is not the reference";
      } else if (all.size() != kFindings) {
        problem = "finding count " + std::to_string(all.size()) + " is not the reference";
      } else {
        model.emplace(std::move(r.value()));
      }
    }
  }
  if (!model) state.SkipWithError(problem.c_str());
  return model ? &*model : nullptr;
}

void BM_DecodeFiles(benchmark::State& state) {
  if (merged_model(state) == nullptr) return;
  std::int64_t bytes = 0;
  for (const std::string& f : set_files) bytes += static_cast<std::int64_t>(std::filesystem::file_size(f));
  for (auto _ : state) {
    auto r = wren::model::decode_files(set_files, registry());
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_DecodeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SvSolvedRules(benchmark::State& state) {
  const ModelIndex* model = merged_model(state);
  if (model == nullptr) return;
  for (auto _ : state) {
    auto findings = wren::validation::check_state_variables_solved_mas_rules(*model);
    benchmark::DoNotOptimize(findings);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->object_count()));
}
BENCHMARK(BM_SvSolvedRules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
