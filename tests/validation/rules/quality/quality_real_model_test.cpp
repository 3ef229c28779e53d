// The modelling-quality family through the whole validation run on published
// model sets; skipped without the data.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/base.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "validation/run.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;

using Counts = std::vector<std::pair<std::string, std::size_t>>;

// The by-key counts of the quality findings of one run, in first-seen order.
Counts quality_counts(const Findings& findings) {
  Counts counts;
  for (const Finding& f : findings) {
    if (!f.shape.starts_with("quality:")) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape; });
    if (it == counts.end()) {
      counts.emplace_back(f.shape, 1);
    } else {
      ++it->second;
    }
  }
  return counts;
}

Findings run_set(const fs::path& dir, bool quality) {
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  auto decoded = model::decode_files(files, schema::type_registry());
  EXPECT_TRUE(decoded.ok());
  if (!decoded.ok()) return {};
  std::vector<model::ModelIndex> models = std::move(decoded).value();
  const ValidationOptions options = options_for_model_set(models, std::nullopt, std::nullopt, false, quality, {});
  return run_validation(std::move(models), options);
}

TEST(QualityReal, ByRuleCounts) {
  // The quality counts by key, in order of first appearance.
  const std::pair<const char*, Counts> sets[] = {
      {"cgmes3-MicroGrid", {}},
      {"relicapgrid/Grid/IGM_Belgovia",
       {{"quality:PowerTransformer.noTapChangerControl", 1}, {"quality:ConnectivityNode.openEnded", 1}}},
  };
  int ran = 0;
  for (const auto& [set, expected] : sets) {
    SCOPED_TRACE(set);
    const fs::path dir = fs::path(WREN_DATA_DIR) / "models" / set;
    if (!fs::is_directory(dir)) continue;
    ++ran;
    const Findings with = run_set(dir, true);
    const Counts counts = quality_counts(with);
    EXPECT_EQ(counts, expected);
    for (const Finding& f : with) {
      if (f.shape.starts_with("quality:")) {
        EXPECT_EQ(f.severity, "sh:Warning");
      }
    }
    // Repeatable, and absent without the option.
    EXPECT_EQ(quality_counts(run_set(dir, true)), counts);
    EXPECT_TRUE(quality_counts(run_set(dir, false)).empty());
  }
  if (ran == 0) GTEST_SKIP() << "no model sets under " << WREN_DATA_DIR;
}

}  // namespace
}  // namespace wren::validation
