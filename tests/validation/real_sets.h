#pragma once
// What the tests over the shared model sets share: a set's folder and files,
// a whole validation run over them, and the findings counted by rule key.
// Each row of such a test skips when its set is absent.

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "model/base.h"
#include "model/read_pipeline.h"
#include "schema/vocabulary_source.h"
#include "validation/finding.h"
#include "validation/options.h"
#include "validation/run.h"

namespace wren::validation::testing {

// A model set of the shared data, named by its path under models/.
inline std::filesystem::path model_set(std::string_view set) {
  return std::filesystem::path(WREN_DATA_DIR) / "models" / set;
}

inline bool all_files(const std::filesystem::path&) { return true; }
inline bool without_sv(const std::filesystem::path& p) {
  return p.filename().string().find("_SV_") == std::string::npos;
}

// The .xml files of a folder that `keep` takes, sorted.
inline std::vector<std::string> xml_files(const std::filesystem::path& dir,
                                          bool (*keep)(const std::filesystem::path&) = all_files) {
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    if (e.path().extension() == ".xml" && keep(e.path())) files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The options a run takes from the files' headers, and its findings.
struct SetRun {
  ValidationOptions options;
  Findings findings;
};

// Decodes the files and runs the validation with the options their headers
// give (common and quality checks as asked); a file that fails to decode
// fails the test and the run has no findings.
inline SetRun run_files(const std::vector<std::string>& files, bool common = false, bool quality = false) {
  auto decoded = model::decode_files(files, schema::type_registry());
  EXPECT_TRUE(decoded.ok()) << decoded.error().message;
  if (!decoded.ok()) return {};
  std::vector<model::ModelIndex> models = std::move(decoded).value();
  SetRun run;
  run.options = options_for_model_set(models, std::nullopt, std::nullopt, common, quality, {});
  run.findings = run_validation(std::move(models), run.options);
  return run;
}

// Counts by rule key, in order of first appearance.
using KeyCounts = std::vector<std::pair<std::string, std::size_t>>;

// The counts of the findings whose rule key `of` takes.
template <class Of>
KeyCounts counts_by_key(const Findings& findings, Of of) {
  KeyCounts counts;
  for (const Finding& f : findings) {
    if (!of(f.shape())) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape(); });
    if (it == counts.end()) {
      counts.emplace_back(f.shape(), 1);
    } else {
      ++it->second;
    }
  }
  return counts;
}

}  // namespace wren::validation::testing
