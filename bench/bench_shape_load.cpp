// Loading a family's shape set from the published constraint files (the
// vocabularies, the Turtle import, conversion and interning), as
// GRIDWREN_SHACL_DIR makes the first validation do. Each iteration keeps its
// rows for good, as a load does, so the iteration count is kept small.
// Beside it, what the first validation does without that variable: reading
// both packed compiled-in tables into shape rows.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "validation/generated/compiled_shapes.h"
#include "validation/shape_loading.h"

namespace {

namespace fs = std::filesystem;
const fs::path data_dir = WREN_DATA_DIR;

void load(benchmark::State& state, const char* family, std::size_t expected_rows) {
  const fs::path dir = data_dir / "shacl" / family;
  if (!fs::is_directory(dir) || !fs::is_directory(data_dir / "rdfs/cgmes")) {
    state.SkipWithError("no shared data");
    return;
  }
  const std::optional<std::vector<std::string>> rdfs =
      std::vector<std::string>{(data_dir / "rdfs/cgmes").string(), (data_dir / "rdfs/nc").string()};
  std::ostringstream warnings;
  for (auto _ : state) {
    auto set = wren::validation::load_shapes_from_dir(family, dir, rdfs, warnings);
    if (!set.ok() || set.value().shapes.size() != expected_rows) {
      state.SkipWithError("unexpected row count");
      return;
    }
    benchmark::DoNotOptimize(set.value().shapes.data());
  }
}

void BM_LoadCgmesShapes(benchmark::State& state) {
  load(state, "cgmes", wren::validation::compiled_cgmes_shapes().size());
}
void BM_LoadNcShapes(benchmark::State& state) { load(state, "nc", wren::validation::compiled_nc_shapes().size()); }

void BM_ReadCompiledShapes(benchmark::State& state) {
  using wren::validation::expand_shapes;
  namespace generated = wren::validation::generated;
  if (expand_shapes(generated::packed_cgmes_shapes()).rows.size() != 848 ||
      expand_shapes(generated::packed_nc_shapes()).rows.size() != 1671) {
    state.SkipWithError("unexpected row count");
    return;
  }
  for (auto _ : state) {
    const wren::validation::ShapeRows cgmes = expand_shapes(generated::packed_cgmes_shapes());
    const wren::validation::ShapeRows nc = expand_shapes(generated::packed_nc_shapes());
    benchmark::DoNotOptimize(cgmes.rows.data());
    benchmark::DoNotOptimize(nc.rows.data());
  }
  state.SetItemsProcessed(state.iterations() * (848 + 1671));  // rows
}

BENCHMARK(BM_ReadCompiledShapes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadCgmesShapes)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadNcShapes)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
