// The not-solved EQ, TP and SC families on the merged RealGrid model against
// decoding the same set, all timed in the same run: each family should take at
// most half the decode time. Before timing, the merged object count and each
// family's finding count are checked against reference figures.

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
#include "validation/rules/equipment_not_solved_mas.h"
#include "validation/rules/shortcircuit_not_solved_mas.h"
#include "validation/rules/topology_not_solved_mas.h"

namespace {

using wren::model::ModelIndex;
using wren::validation::Findings;

const std::string set_dir = WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2/";
const std::vector<std::string> set_files = {
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_EQ_V2.xml",
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_SSH_V2.xml",
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_SV_V2.xml",
    set_dir + "CGMES_v2.4.15_RealGridTestConfiguration_TP_V2.xml",
};

constexpr std::size_t kMergedObjects = 149166;
// The set is clean for these families, so the equipment table the line rules
// walk is checked as well.
constexpr std::size_t kNumberedEquipment = 17418;

struct Family {
  const char* name;
  Findings (*run)(const ModelIndex&);
  std::size_t reference_findings;
};

const Family families[] = {
    {"EQ", &wren::validation::check_equipment_not_solved_mas_rules, 0},
    {"TP", &wren::validation::check_topology_not_solved_mas_rules, 0},
    {"SC", &wren::validation::check_short_circuit_not_solved_mas_rules, 0},
};

const wren::model::TypeRegistry& registry() {
  static const wren::model::TypeRegistry r =
      wren::model::build_type_registry(wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  return r;
}

void print_counts(const char* family, const Findings& findings) {
  std::vector<std::pair<std::string_view, std::size_t>> counts;
  for (const auto& f : findings) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape; });
    if (it == counts.end()) {
      counts.emplace_back(f.shape, 1);
    } else {
      ++it->second;
    }
  }
  std::fprintf(stderr, "%s: %zu finding(s)\n", family, findings.size());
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
    } else if (r.value().object_count() != kMergedObjects) {
      problem = "object count " + std::to_string(r.value().object_count()) + " is not the reference";
    } else if (const std::size_t numbered = wren::validation::terminals_by_sequence_number(r.value()).size();
               numbered != kNumberedEquipment) {
      problem = "equipment with numbered terminals " + std::to_string(numbered) + " is not the reference";
    } else {
      for (const Family& family : families) {
        const Findings all = family.run(r.value());
        print_counts(family.name, all);
        if (all.size() != family.reference_findings && problem.empty()) {
          problem = std::string(family.name) + " finding count " + std::to_string(all.size()) + " is not the reference";
        }
      }
      if (problem.empty()) model.emplace(std::move(r.value()));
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

void run_family(benchmark::State& state, const Family& family) {
  const ModelIndex* model = merged_model(state);
  if (model == nullptr) return;
  for (auto _ : state) {
    auto findings = family.run(*model);
    benchmark::DoNotOptimize(findings);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->object_count()));
}

void BM_EquipmentNotSolvedRules(benchmark::State& state) { run_family(state, families[0]); }
void BM_TopologyNotSolvedRules(benchmark::State& state) { run_family(state, families[1]); }
void BM_ShortCircuitNotSolvedRules(benchmark::State& state) { run_family(state, families[2]); }
BENCHMARK(BM_EquipmentNotSolvedRules)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TopologyNotSolvedRules)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ShortCircuitNotSolvedRules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
