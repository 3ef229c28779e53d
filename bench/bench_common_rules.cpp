// The two common rule families on the merged RealGrid model set against
// decoding the same files, timed in the same run: each family should take at
// most half the decode time. Before timing, the finding counts are checked
// against reference figures and the chunked output against the one-worker
// output.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "validation/par.h"
#include "validation/rules/families.h"

namespace {

using wren::model::ModelIndex;
using wren::validation::Findings;

// Reference figures of the merged model and the families' findings.
constexpr std::size_t objects = 149166;
constexpr std::size_t common_findings = 125050;
constexpr std::size_t solved_findings = 17420;

std::vector<std::string> set_files() { return wren::bench::xml_files(wren::bench::realgrid_dir); }

void print_counts(const char* family, const Findings& findings) {
  std::fprintf(stderr, "%s: %zu findings\n", family, findings.size());
  wren::bench::print_key_counts(findings);
}

// Decoded and merged once, checked once; null when the data is absent or off reference.
const ModelIndex* merged_model(benchmark::State& state) {
  static const wren::bench::CheckedModel checked =
      wren::bench::checked_realgrid(set_files(), wren::schema::type_registry(), [](const ModelIndex& m) -> std::string {
        if (m.object_count() != objects) {
          return "object count " + std::to_string(m.object_count()) + " is not the reference";
        }
        const Findings common = wren::validation::check_common_rules(m);
        const Findings solved = wren::validation::check_common_solved_mas_rules(m);
        print_counts("common", common);
        print_counts("common solved", solved);
        if (common.size() != common_findings || solved.size() != solved_findings) {
          return "finding counts " + std::to_string(common.size()) + "/" + std::to_string(solved.size()) +
                 " are not the reference";
        }
        if (wren::validation::check_common_rules(m, 1) != common) return "one-worker findings differ";
        return "";
      });
  return wren::bench::model_or_skip(state, checked);
}

void BM_DecodeFiles(benchmark::State& state) {
  if (merged_model(state) == nullptr) return;
  const std::vector<std::string> files = set_files();
  wren::bench::time_decode(state, files, wren::schema::type_registry());
}
BENCHMARK(BM_DecodeFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// Argument: worker count (0: the automatic count).
void BM_CommonRules(benchmark::State& state) {
  const ModelIndex* model = merged_model(state);
  if (model == nullptr) return;
  const auto workers = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto findings = workers == 0 ? wren::validation::check_common_rules(*model)
                                 : wren::validation::check_common_rules(*model, workers);
    benchmark::DoNotOptimize(findings);
  }
  state.counters["workers"] =
      static_cast<double>(workers == 0 ? wren::validation::worker_count(model->object_count()) : workers);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->object_count()));
}
BENCHMARK(BM_CommonRules)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CommonSolvedRules(benchmark::State& state) {
  const ModelIndex* model = merged_model(state);
  if (model == nullptr) return;
  for (auto _ : state) {
    auto findings = wren::validation::check_common_solved_mas_rules(*model);
    benchmark::DoNotOptimize(findings);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(model->object_count()));
}
BENCHMARK(BM_CommonSolvedRules)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
