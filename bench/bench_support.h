#pragma once
// What the rule family benchmarks share: the RealGrid model set, the CGMES
// type registry, the per-key finding counts printed before timing, and the
// decode run every family is timed against.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "model/compiled_vocabularies.h"
#include "model/read_pipeline.h"
#include "model/type_registry.h"
#include "validation/finding.h"

namespace wren::bench {

inline const char* const realgrid_dir =
    WREN_DATA_DIR "/models/cgmes2415-RealGrid/CGMES_v2.4.15_RealGridTestConfiguration_v2";

// The four instance files of the RealGrid set: EQ, SSH, SV and TP.
inline std::vector<std::string> realgrid_files() {
  const std::string dir = std::string(realgrid_dir) + "/";
  return {
      dir + "CGMES_v2.4.15_RealGridTestConfiguration_EQ_V2.xml",
      dir + "CGMES_v2.4.15_RealGridTestConfiguration_SSH_V2.xml",
      dir + "CGMES_v2.4.15_RealGridTestConfiguration_SV_V2.xml",
      dir + "CGMES_v2.4.15_RealGridTestConfiguration_TP_V2.xml",
  };
}

inline bool all_exist(const std::vector<std::string>& files) {
  return std::all_of(files.begin(), files.end(), [](const std::string& f) { return std::filesystem::exists(f); });
}

// The .xml files of a directory, sorted; none when it is absent.
inline std::vector<std::string> xml_files(const std::filesystem::path& dir) {
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline const model::TypeRegistry& cgmes_registry() {
  static const model::TypeRegistry r =
      model::build_type_registry(model::compiled_cgmes_vocabulary(), model::compiled_nc_vocabulary());
  return r;
}

// One line a rule key, with its count, in the order the keys first appear.
inline void print_key_counts(const validation::Findings& findings) {
  std::vector<std::pair<std::string_view, std::size_t>> counts;
  for (const auto& f : findings) {
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape(); });
    if (it == counts.end()) {
      counts.emplace_back(f.shape(), 1);
    } else {
      ++it->second;
    }
  }
  for (const auto& [key, n] : counts) std::fprintf(stderr, "%8zu  %.*s\n", n, static_cast<int>(key.size()), key.data());
}

// A RealGrid model set decoded and merged, kept only when it is on reference.
struct CheckedModel {
  std::optional<model::ModelIndex> model;
  std::string problem;  // why there is no model
};

// Decodes and merges the files and hands the model to check, which names what
// is off reference or gives "" to keep it.
template <class Check>
CheckedModel checked_realgrid(const std::vector<std::string>& files, const model::TypeRegistry& registry,
                              Check check) {
  CheckedModel out;
  if (files.empty() || !all_exist(files)) {
    out.problem = "RealGrid model set not found";
  } else if (auto r = model::decode_model_set(files, registry); !r.ok()) {
    out.problem = "decode failed: " + r.error().message;
  } else if (out.problem = check(r.value()); out.problem.empty()) {
    out.model.emplace(std::move(r.value()));
  }
  return out;
}

// The model, or null with the benchmark skipped for the reason there is none.
inline const model::ModelIndex* model_or_skip(benchmark::State& state, const CheckedModel& checked) {
  if (!checked.model) {
    state.SkipWithError(checked.problem.c_str());
    return nullptr;
  }
  return &*checked.model;
}

// Decoding the files, the yardstick the families are timed against.
inline void time_decode(benchmark::State& state, const std::vector<std::string>& files,
                        const model::TypeRegistry& registry) {
  std::int64_t bytes = 0;
  for (const std::string& f : files) bytes += static_cast<std::int64_t>(std::filesystem::file_size(f));
  for (auto _ : state) {
    auto r = model::decode_files(files, registry);
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

// The RealGrid set decoded and merged once, kept for every benchmark; null when absent.
inline const model::ModelIndex* realgrid_merged_model() {
  static const CheckedModel checked =
      checked_realgrid(realgrid_files(), cgmes_registry(), [](const model::ModelIndex&) { return std::string(); });
  return checked.model ? &*checked.model : nullptr;
}

// time_decode on the RealGrid set, skipped when it is absent.
inline void time_realgrid_decode(benchmark::State& state) {
  const std::vector<std::string> files = realgrid_files();
  if (!all_exist(files)) {
    state.SkipWithError("RealGrid model set absent");
    return;
  }
  time_decode(state, files, cgmes_registry());
}

}  // namespace wren::bench
