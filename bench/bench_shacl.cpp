// Reading the published CGMES shape files (a GRIDWREN_SHACL_DIR directory):
// the Turtle reader alone, and the Turtle reader with the shape readers.
// Each first checks the number of node shapes read against the known count.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "schema/shacl/manifests.h"
#include "schema/shacl/shape_graph.h"
#include "schema/shacl/turtle_reader.h"

namespace {

using namespace wren::schema::shacl;
namespace fs = std::filesystem;

// Node shapes with a target in the 74 CGMES 3.0 shape files.
constexpr std::size_t cgmes_node_shapes = 1052;

// An unreadable file is left out silently and a failed listing gives an empty vector. The
// benchmarks skip on an empty vector, and a partial set shows up as a node shape count other than
// cgmes_node_shapes.
std::vector<std::string> load_texts() {
  std::vector<std::string> texts;
  const fs::path dir = fs::path(WREN_DATA_DIR) / "shacl" / "cgmes";
  auto files = list_files_with_extension(dir, "ttl");
  if (!files.ok()) return texts;
  for (const fs::path& p : files.value()) {
    auto text = read_utf8_file(p);
    if (text.ok()) texts.push_back(std::move(text.value()));
  }
  return texts;
}

// Parses each text into a graph of its own, so a subject typed in two files is read and counted
// once per file. A typed subject adds to the count only when read_node_shape gives a result that
// tests true.
std::size_t read_shapes(const std::vector<std::string>& texts) {
  std::size_t count = 0;
  for (const std::string& text : texts) {
    const TurtleGraph g = parse_turtle(text);
    std::vector<std::string> subjects;
    for (const auto& [s, triples] : g.triples) {
      // The is_resource() test keeps a literal whose text happens to be "sh:NodeShape" from
      // counting as a type.
      const bool typed = std::any_of(triples.begin(), triples.end(), [](const auto& po) {
        return po.first == "rdf:type" && po.second.is_resource() && po.second.text == "sh:NodeShape";
      });
      if (typed) subjects.push_back(s);
    }
    // Sorting fixes the order of the reads, whatever order g.triples yields its subjects in.
    std::sort(subjects.begin(), subjects.end());
    for (const std::string& s : subjects) count += read_node_shape(g, s) ? 1 : 0;
  }
  return count;
}

std::int64_t total_bytes(const std::vector<std::string>& texts) {
  std::int64_t bytes = 0;
  for (const auto& t : texts) bytes += static_cast<std::int64_t>(t.size());
  return bytes;
}

void BM_ParseTurtleCgmes(benchmark::State& state) {
  const std::vector<std::string> texts = load_texts();
  if (texts.empty()) {
    state.SkipWithError("no shared shape files");
    return;
  }
  // Runs once before the timed loop, so the shape reading here adds nothing to the parse time.
  if (read_shapes(texts) != cgmes_node_shapes) {
    state.SkipWithError("unexpected node shape count");
    return;
  }
  std::size_t triples = 0;
  for (auto _ : state) {
    // Reset on each pass, so the counter below reports one pass and not a sum over iterations.
    triples = 0;
    // g.triples has one entry per subject, so its size counts subjects per file, not single
    // triples.
    for (const std::string& text : texts) triples += parse_turtle(text).triples.size();
    benchmark::DoNotOptimize(triples);
  }
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
  state.counters["subjects"] = static_cast<double>(triples);
}
BENCHMARK(BM_ParseTurtleCgmes)->Unit(benchmark::kMillisecond);

void BM_ReadShapesCgmes(benchmark::State& state) {
  const std::vector<std::string> texts = load_texts();
  if (texts.empty()) {
    state.SkipWithError("no shared shape files");
    return;
  }
  if (read_shapes(texts) != cgmes_node_shapes) {
    state.SkipWithError("unexpected node shape count");
    return;
  }
  // Each pass parses the texts again; only the file reading stays outside the timing.
  for (auto _ : state) benchmark::DoNotOptimize(read_shapes(texts));
  state.SetBytesProcessed(state.iterations() * total_bytes(texts));
  // The check above showed that one pass yields cgmes_node_shapes, so 10 iterations report 10520
  // items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(cgmes_node_shapes));
}
BENCHMARK(BM_ReadShapesCgmes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
