// The not-solved SSH family on the merged RealGrid model against decoding the
// same set, both timed in the same run: the family should take at most half
// the decode time. Before timing, the merged object count and the family's
// finding count are checked against reference figures.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "validation/rules/families.h"

namespace {

using wren::model::ModelIndex;

const std::vector<std::string> set_files = wren::bench::realgrid_files();

constexpr std::size_t merged_objects = 149166;
constexpr std::size_t reference_findings = 81;

// Decoded and merged once, checked once; null when the data is absent or off reference.
const ModelIndex* merged_model(benchmark::State& state) {
  static const wren::bench::CheckedModel checked =
      wren::bench::checked_realgrid(set_files, wren::bench::cgmes_registry(), [](const ModelIndex& m) -> std::string {
        const auto all = wren::validation::check_ssh_not_solved_mas_rules(m);
        std::fprintf(stderr, "merged objects %zu, findings %zu\n", m.object_count(), all.size());
        wren::bench::print_key_counts(all);
        if (m.object_count() != merged_objects) {
          return "object count " + std::to_string(m.object_count()) + " is not the reference";
        }
        if (all.size() != reference_findings)
          return "finding count " + std::to_string(all.size()) + " is not the reference";
        return "";
      });
  return wren::bench::model_or_skip(state, checked);
}

void BM_DecodeFiles(benchmark::State& state) {
  if (merged_model(state) == nullptr) return;
  wren::bench::time_decode(state, set_files, wren::bench::cgmes_registry());
}
BENCHMARK(BM_DecodeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SshNotSolvedRules(benchmark::State& state) {
  const ModelIndex* model = merged_model(state);
  if (model == nullptr) return;
  for (auto _ : state) {
    auto findings = wren::validation::check_ssh_not_solved_mas_rules(*model);
    benchmark::DoNotOptimize(findings);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->object_count()));
}
BENCHMARK(BM_SshNotSolvedRules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
