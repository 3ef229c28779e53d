// Start-up costs of the vocabulary: reading the packed compiled-in tables
// into records and building the type registry from them (both the first use
// in every process), and importing the published RDFS files (a
// GRIDWREN_RDFS_DIR directory). Each first checks its result against the
// known class and attribute counts.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "model/compiled_vocabularies.h"
#include "model/type_registry.h"
#include "schema/rdfs_reader.h"
#include "schema/schema_family.h"

namespace {

using namespace wren;

// Times four vocabulary operations with Google Benchmark. Three of them first run their operation
// once outside the loop, compare the result with expected counts and call SkipWithError on a
// mismatch, so wrong output gets no timing; the whole-registry one goes straight to its loop. The
// first expands the packed tables directly, while the registry benchmarks start from the compiled
// vocabularies. The RDFS import needs its directory on disk and is skipped without it.
void BM_ReadCompiledVocabularies(benchmark::State& state) {
  auto attributes = [](const model::Vocabulary& v) {
    std::size_t n = 0;
    for (const model::ClassDef& c : v.classes) n += c.attributes.size();
    return n;
  };
  {
    // The enclosing block frees these checked copies before the timed loop starts.
    const model::VocabularyRecords cgmes = model::expand_vocabulary(model::generated::packed_cgmes_vocabulary());
    const model::VocabularyRecords nc = model::expand_vocabulary(model::generated::packed_nc_vocabulary());
    if (cgmes.classes.size() != 446 || attributes(cgmes.vocabulary) != 3624 || nc.classes.size() != 583 ||
        attributes(nc.vocabulary) != 1950) {
      state.SkipWithError("unexpected class or attribute count");
      return;
    }
  }
  for (auto _ : state) {
    const model::VocabularyRecords cgmes = model::expand_vocabulary(model::generated::packed_cgmes_vocabulary());
    const model::VocabularyRecords nc = model::expand_vocabulary(model::generated::packed_nc_vocabulary());
    benchmark::DoNotOptimize(cgmes.attributes.data());
    benchmark::DoNotOptimize(nc.attributes.data());
  }
  // One iteration expands both families, so 100 iterations count as 200 items and the rate reads
  // as families per second.
  state.SetItemsProcessed(state.iterations() * 2);  // families
}
BENCHMARK(BM_ReadCompiledVocabularies)->Unit(benchmark::kMillisecond);

void BM_BuildTypeRegistry(benchmark::State& state) {
  {
    model::TypeRegistry r =
        model::build_type_registry(model::compiled_cgmes_vocabulary(), model::compiled_nc_vocabulary());
    // A key shared by two classes would leave the map smaller than the sum of both vocabularies.
    // The floor of 1000 rejects empty vocabularies, for which 0 equals 0 + 0.
    if (r.classes_by_key.size() != model::compiled_cgmes_vocabulary().classes.size() +
                                       model::compiled_nc_vocabulary().classes.size() ||
        r.classes_by_key.size() < 1000) {
      state.SkipWithError("unexpected class count");
      return;
    }
  }
  for (auto _ : state) {
    model::TypeRegistry r =
        model::build_type_registry(model::compiled_cgmes_vocabulary(), model::compiled_nc_vocabulary());
    benchmark::DoNotOptimize(r.classes_by_key.size());
  }
  state.SetItemsProcessed(state.iterations() * 2);  // families
}
BENCHMARK(BM_BuildTypeRegistry)->Unit(benchmark::kMillisecond);

// Every class's attribute table and ancestry made, as a validate that asks
// about all of them would.
void BM_BuildTypeRegistryWhole(benchmark::State& state) {
  for (auto _ : state) {
    // Built afresh in each iteration, so the measured time covers the build as well as the
    // attribute maps.
    model::TypeRegistry r =
        model::build_type_registry(model::compiled_cgmes_vocabulary(), model::compiled_nc_vocabulary());
    std::size_t attributes = 0;
    for (const auto& [key, cls] : r.classes_by_key) attributes += model::class_attribute_map(r, *cls)->size();
    benchmark::DoNotOptimize(attributes);
  }
}
BENCHMARK(BM_BuildTypeRegistryWhole)->Unit(benchmark::kMillisecond);

void BM_ImportCgmesRdfs(benchmark::State& state) {
  const std::string dir = std::string(WREN_DATA_DIR) + "/rdfs/cgmes";
  if (!std::filesystem::is_directory(dir)) {
    state.SkipWithError("no shared vocabulary files");
    return;
  }
  const std::string pattern = dir + "/61970-600-2_*-AP-Voc-RDFS2020.rdf";
  std::uint64_t bytes = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().filename().string().ends_with("-AP-Voc-RDFS2020.rdf")) bytes += e.file_size();
  }
  {
    util::Result<schema::RdfsSchema> s = schema::import_rdfs(pattern, schema::cgmes_family());
    std::size_t attributes = 0;
    // value() is read only after success; on a failed import the sum stays 0 and the test below
    // skips the benchmark.
    if (s.ok()) {
      for (const auto& [n, c] : s.value().classes) attributes += c.attributes.size();
    }
    if (!s.ok() || s.value().classes.size() != 446 || attributes != 3624) {
      state.SkipWithError("import does not give 446 classes and 3624 attributes");
      return;
    }
  }
  for (auto _ : state) {
    util::Result<schema::RdfsSchema> s = schema::import_rdfs(pattern, schema::cgmes_family());
    benchmark::DoNotOptimize(s.ok());
  }
  // bytes was summed once, before the loop, and stands for one iteration: 3,000,000 bytes over 10
  // iterations are reported as 30,000,000.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ImportCgmesRdfs)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
