// The not-solved EQ, TP and SC families on the merged RealGrid model against
// decoding the same set, all timed in the same run: each family should take at
// most half the decode time. Before timing, the merged object count and each
// family's finding count are checked against reference figures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "validation/rules/equipment/equipment_not_solved_mas.h"
#include "validation/rules/families.h"

namespace {

using wren::model::ModelIndex;
using wren::validation::Findings;

const std::vector<std::string> set_files = wren::bench::realgrid_files();

constexpr std::size_t merged_objects = 149166;
// The set is clean for these families, so the equipment table the line rules
// walk is checked as well.
constexpr std::size_t numbered_equipment = 17418;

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

void print_counts(const char* family, const Findings& findings) {
  std::fprintf(stderr, "%s: %zu finding(s)\n", family, findings.size());
  wren::bench::print_key_counts(findings);
}

// Decoded and merged once, checked once; null when the data is absent or off reference.
const ModelIndex* merged_model(benchmark::State& state) {
  static const wren::bench::CheckedModel checked =
      wren::bench::checked_realgrid(set_files, wren::bench::cgmes_registry(), [](const ModelIndex& m) -> std::string {
        if (m.object_count() != merged_objects) {
          return "object count " + std::to_string(m.object_count()) + " is not the reference";
        }
        if (const std::size_t numbered = wren::validation::terminals_by_sequence_number(m).size();
            numbered != numbered_equipment) {
          return "equipment with numbered terminals " + std::to_string(numbered) + " is not the reference";
        }
        std::string problem;
        for (const Family& family : families) {
          const Findings all = family.run(m);
          print_counts(family.name, all);
          if (all.size() != family.reference_findings && problem.empty()) {
            problem = std::string(family.name) + " finding count " + std::to_string(all.size()) + " is not the reference";
          }
        }
        return problem;
      });
  return wren::bench::model_or_skip(state, checked);
}

void BM_DecodeFiles(benchmark::State& state) {
  if (merged_model(state) == nullptr) return;
  wren::bench::time_decode(state, set_files, wren::bench::cgmes_registry());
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
