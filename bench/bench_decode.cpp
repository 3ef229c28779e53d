// Decoding of a large real model set: the EQ file alone against raptor's
// rapper counting its triples (timed in the same run), the whole set decoded
// side by side and merged (its large file in pieces), and the same set one
// file after another; then a file whose ids all share one value of a fixed
// hash against ordinary ids. Before anything is timed the decoded counts are checked
// against reference figures, the peak memory of decoding the set is measured,
// and the set's decode is compared with rapper reading the four files one
// after another (median wall and CPU time of several runs, and their ratios).

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "colliding_files.h"
#include "model/compiled_vocabularies.h"
#include "model/decode.h"
#include "model/merge.h"
#include "model/read_pipeline.h"
#include "model/type_registry.h"

namespace {

namespace fs = std::filesystem;
using wren::model::ModelIndex;

const char* const set_dir = WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";
const char* const eq_name = "CGMES_v2.4.15_RealGridTestConfiguration_EQ_V2.xml";

// Reference figures of the EQ file: its objects (rdf:ID or rdf:about below the
// root, all of known classes) and its triples as rapper counts them.
constexpr std::size_t eq_objects = 126793;

const wren::model::TypeRegistry& registry() {
  static const wren::model::TypeRegistry r = wren::model::build_type_registry(
      wren::model::compiled_cgmes_vocabulary(), wren::model::compiled_nc_vocabulary());
  return r;
}

std::vector<std::string> set_files() { return wren::bench::xml_files(set_dir); }

std::uintmax_t bytes_of(const std::vector<std::string>& files) {
  std::uintmax_t n = 0;
  for (const auto& f : files) n += fs::file_size(f);
  return n;
}

// One type triple per object and one per value.
std::size_t triples_of(const ModelIndex& model) {
  std::size_t n = 0;
  for (const auto& o : model.objects()) {
    n += 1 + o.extra_classes.size();
    for (const auto& p : o.properties) n += p.value.items().size();
  }
  return n;
}

// Kilobytes from a /proc/self/status line such as "VmHWM:  1234 kB".
long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string_view(key).size());
  }
  return -1;
}

// Runs rapper on the file: quiet (as timed) gives 0 on success, otherwise its
// triple count; -1 when it fails or is missing. rapper takes a relative name
// as a URI, so it runs in the file's directory.
long run_rapper(const std::string& file, bool quiet) {
  const std::string cmd = "cd '" + fs::path(file).parent_path().string() + "' && rapper " +
                          (quiet ? "-q " : "") + "-i rdfxml -c '" + fs::path(file).filename().string() + "' 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[256];
  std::string out;
  while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  const int status = pclose(p);
  if (status != 0) return -1;
  if (quiet) return 0;
  // "rapper: Parsing returned N triples" is the last line; take its last number.
  long count = -1;
  std::size_t i = 0;
  while (i < out.size()) {
    if (std::isdigit(static_cast<unsigned char>(out[i]))) {
      count = std::atol(out.c_str() + i);
      while (i < out.size() && std::isdigit(static_cast<unsigned char>(out[i]))) ++i;
    } else {
      ++i;
    }
  }
  return count;
}

long rapper_triples() {
  static const long n = run_rapper((fs::path(set_dir) / eq_name).string(), false);
  return n;
}

bool have_data() { return fs::exists(fs::path(set_dir) / eq_name); }

void BM_decode_eq(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const std::string file = (fs::path(set_dir) / eq_name).string();
  std::size_t triples = 0;
  for (auto _ : state) {
    auto r = wren::model::decode_file(file, registry());
    if (!r.ok()) return state.SkipWithError(r.error().message.c_str());
    triples = triples_of(r.value());
    benchmark::DoNotOptimize(triples);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
  state.counters["triples/s"] = benchmark::Counter(static_cast<double>(triples) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_rapper_eq(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const std::string file = (fs::path(set_dir) / eq_name).string();
  long triples = 0;
  for (auto _ : state) {
    if (run_rapper(file, true) < 0) return state.SkipWithError("rapper failed or is not installed");
  }
  triples = rapper_triples();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
  state.counters["triples/s"] = benchmark::Counter(static_cast<double>(triples) * state.iterations(),
                                                   benchmark::Counter::kIsRate);
}

void BM_decode_set_parallel(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const auto files = set_files();
  for (auto _ : state) {
    auto r = wren::model::decode_model_set(files, registry());
    if (!r.ok()) return state.SkipWithError(r.error().message.c_str());
    benchmark::DoNotOptimize(r.value().object_count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(files)));
}

// The same work one file after another on one thread, to show what the
// parallel decode gains.
void BM_decode_set_sequential(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const auto files = set_files();
  for (auto _ : state) {
    ModelIndex merged;
    for (std::size_t i = 0; i < files.size(); ++i) {
      auto r = wren::model::decode_file(files[i], registry());
      if (!r.ok()) return state.SkipWithError(r.error().message.c_str());
      if (i == 0) {
        merged = std::move(r.value());
      } else {
        wren::model::merge_decoded(merged, std::move(r.value()), registry());
      }
    }
    benchmark::DoNotOptimize(merged.object_count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(files)));
}

// The merge alone: the set's files decoded (untimed), then merged into the first.
void BM_merge_set(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const auto files = set_files();
  for (auto _ : state) {
    state.PauseTiming();
    auto r = wren::model::decode_files(files, registry());
    if (!r.ok()) return state.SkipWithError(r.error().message.c_str());
    std::vector<ModelIndex>& models = r.value();
    state.ResumeTiming();
    wren::model::merge_models(models.front(), std::span(models).subspan(1), registry());
    benchmark::DoNotOptimize(models.front().object_count());
    state.PauseTiming();
    models.clear();
    state.ResumeTiming();
  }
}

// rapper over the four files one after another, as one reference run.
void BM_rapper_set(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const auto files = set_files();
  for (auto _ : state) {
    for (const auto& f : files) {
      if (run_rapper(f, true) < 0) return state.SkipWithError("rapper failed or is not installed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes_of(files)));
}

// The same decode for a file whose ids all share one value of a fixed hash,
// against ordinary ids: with the id table's former fixed hash the first took
// seconds (each id a probe through all before it), with the keyed hash both
// take the same few milliseconds.
void BM_decode_colliding_ids(benchmark::State& state) {
  const std::string& file = wren::bench::colliding_file(wren::bench::shared_of(state));
  state.SetLabel(wren::bench::shared_label(wren::bench::shared_of(state)));
  for (auto _ : state) {
    auto r = wren::model::decode_rdfxml(file, registry());
    if (!r.ok()) return state.SkipWithError(r.error().message.c_str());
    if (r.value().object_count() != wren::bench::colliding_file_objects) return state.SkipWithError("object count differs");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
}

// What a call costs for a cached file whose stamps cannot be trusted (its
// change time ahead of the clock): its bytes read again and digested, against
// reading them alone, the reference. The decode digests them as it reads too.
void BM_digest_eq(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const fs::path file = fs::path(set_dir) / eq_name;
  for (auto _ : state) {
    const std::optional<std::uint64_t> digest = wren::model::file_digest(file);
    if (!digest) return state.SkipWithError("the file cannot be read");
    benchmark::DoNotOptimize(*digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

void BM_read_eq(benchmark::State& state) {
  if (!have_data()) return state.SkipWithError("model data absent");
  const fs::path file = fs::path(set_dir) / eq_name;
  std::vector<char> buffer(std::size_t{1} << 20);
  for (auto _ : state) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) return state.SkipWithError("the file cannot be read");
    std::size_t n = 0;
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), f)) n += got;
    std::fclose(f);
    benchmark::DoNotOptimize(n);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(file)));
}

BENCHMARK(BM_decode_eq)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_rapper_eq)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_decode_set_parallel)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_merge_set)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_rapper_set)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();
BENCHMARK(BM_decode_set_sequential)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_decode_colliding_ids)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_digest_eq)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_read_eq)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Checks the decoded figures and measures the memory of decoding the set,
// before any timing has touched the heap. False when the figures are wrong.
bool check_and_measure() {
  if (!have_data()) {
    std::printf("model data absent: %s\n", set_dir);
    return true;
  }
  (void)registry();
  const auto files = set_files();
  const double disk_mb = static_cast<double>(bytes_of(files)) / (1024.0 * 1024.0);
  const long base_kb = status_kb("VmRSS:");
  // Start the peak afresh from here (Linux: writing 5 to clear_refs resets VmHWM).
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  const auto t0 = std::chrono::steady_clock::now();
  auto r = wren::model::decode_model_set(files, registry());
  const auto t1 = std::chrono::steady_clock::now();
  if (!r.ok()) {
    std::printf("decoding failed: %s\n", r.error().message.c_str());
    return false;
  }
  const long peak_kb = status_kb("VmHWM:");
  const long held_kb = status_kb("VmRSS:");
  const ModelIndex& model = r.value();
  std::printf("set: %zu files, %.1f MB on disk, %zu objects, %zu triples, %zu class lists, %.1f MB of model storage\n",
              files.size(), disk_mb, model.object_count(), triples_of(model), model.class_lists().size(),
              static_cast<double>(model.storage_bytes()) / (1024.0 * 1024.0));
  std::printf("set: first decode %.0f ms on %zu threads\n",
              std::chrono::duration<double, std::milli>(t1 - t0).count(),
              wren::model::decode_thread_count(files.size()));
  {
    // Where the time of a set goes: the parallel decode, then the merge.
    const auto d0 = std::chrono::steady_clock::now();
    auto each = wren::model::decode_files(files, registry());
    const auto d1 = std::chrono::steady_clock::now();
    if (each.ok()) {
      auto& models = each.value();
      ModelIndex merged = std::move(models[0]);
      for (std::size_t i = 1; i < models.size(); ++i) wren::model::merge_decoded(merged, std::move(models[i]), registry());
      const auto d2 = std::chrono::steady_clock::now();
      std::printf("set: decode_files %.0f ms, merge %.0f ms\n", std::chrono::duration<double, std::milli>(d1 - d0).count(),
                  std::chrono::duration<double, std::milli>(d2 - d1).count());
    }
  }
  std::printf("memory: baseline %.1f MB, peak during decode +%.1f MB (%.2fx disk), held after +%.1f MB (%.2fx disk)\n",
              base_kb / 1024.0, (peak_kb - base_kb) / 1024.0, (peak_kb - base_kb) / 1024.0 / disk_mb,
              (held_kb - base_kb) / 1024.0, (held_kb - base_kb) / 1024.0 / disk_mb);

  auto eq = wren::model::decode_file((fs::path(set_dir) / eq_name).string(), registry());
  if (!eq.ok() || eq.value().object_count() != eq_objects) {
    std::printf("EQ: expected %zu objects, got %zu\n", eq_objects, eq.ok() ? eq.value().object_count() : 0);
    return false;
  }
  std::printf("EQ: %zu objects, %zu triples decoded; rapper counts %ld triples\n", eq.value().object_count(),
              triples_of(eq.value()), rapper_triples());
  // The digest a decode records is the one a later read of the file gives.
  const fs::path eq_path = fs::path(set_dir) / eq_name;
  auto digested = wren::model::decode_files(std::span(&eq_path, 1), registry());
  if (!digested.ok() || digested.value().front().file_heads().empty() ||
      wren::model::file_digest(eq_path) != digested.value().front().file_heads()[0].digest) {
    std::printf("EQ: the digest read differs from the decode's\n");
    return false;
  }
  return true;
}

double cpu_seconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The set's decode against rapper reading its four files one after another:
// median wall and CPU time of several runs each, measured in the same run.
void compare_with_rapper() {
  if (!have_data()) return;
  const auto files = set_files();
  std::vector<double> wall, cpu, r_wall, r_cpu;
  for (int i = 0; i < 9; ++i) {
    const double c0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    auto r = wren::model::decode_model_set(files, registry());
    const auto t1 = std::chrono::steady_clock::now();
    if (!r.ok()) return;
    benchmark::DoNotOptimize(r.value().object_count());
    wall.push_back(std::chrono::duration<double>(t1 - t0).count());
    cpu.push_back(cpu_seconds(RUSAGE_SELF) - c0);
  }
  for (int i = 0; i < 3; ++i) {
    const double c0 = cpu_seconds(RUSAGE_CHILDREN);
    const auto t0 = std::chrono::steady_clock::now();
    for (const auto& f : files) {
      if (run_rapper(f, true) < 0) {
        std::printf("rapper failed or is not installed\n");
        return;
      }
    }
    const auto t1 = std::chrono::steady_clock::now();
    r_wall.push_back(std::chrono::duration<double>(t1 - t0).count());
    r_cpu.push_back(cpu_seconds(RUSAGE_CHILDREN) - c0);
  }
  double load[3] = {0, 0, 0};
  (void)getloadavg(load, 3);
  std::printf("set decode: %.0f ms wall, %.0f ms CPU (medians of %zu); rapper, the files one after another: %.0f ms wall, "
              "%.0f ms CPU (medians of %zu)\n",
              median(wall) * 1e3, median(cpu) * 1e3, wall.size(), median(r_wall) * 1e3, median(r_cpu) * 1e3, r_wall.size());
  std::printf("ratio: %.1fx wall (target 25x), %.1fx CPU (target 8x); load average %.1f on %u cores\n",
              median(r_wall) / median(wall), median(r_cpu) / median(cpu), load[0], std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
  if (!check_and_measure()) return 1;
  compare_with_rapper();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
