// The solved SV family on published solved model sets through the whole
// validation run; skipped without the data.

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

// The by-key counts of the family's findings in a run over every file of the set.
std::vector<std::pair<std::string, std::size_t>> sv_counts(std::string_view set) {
  const fs::path dir = fs::path(WREN_DATA_DIR) / "models" / set;
  std::vector<std::string> files;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".xml") files.push_back(e.path().string());
  }
  std::sort(files.begin(), files.end());
  auto decoded = model::decode_files(files, schema::type_registry());
  EXPECT_TRUE(decoded.ok());
  if (!decoded.ok()) return {};
  std::vector<model::ModelIndex> models = std::move(decoded).value();
  const ValidationOptions options = options_for_model_set(models, std::nullopt, std::nullopt, false, false, {});
  EXPECT_TRUE(options.solved);
  const Findings findings = run_validation(std::move(models), options);
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const Finding& f : findings) {
    if (!f.shape.starts_with("svs")) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape; });
    if (it == counts.end()) {
      counts.emplace_back(f.shape, 1);
    } else {
      ++it->second;
    }
  }
  return counts;
}

TEST(SolvedSvFamilyReal, ByRuleCounts) {
  int ran = 0;
  for (const char* set : {"cgmes3-MicroGrid", "cgmes3-SmallGrid"}) {
    SCOPED_TRACE(set);
    if (!fs::is_directory(fs::path(WREN_DATA_DIR) / "models" / set)) continue;
    ++ran;
    // These published solved sets pass every rule of the family.
    EXPECT_TRUE(sv_counts(set).empty());
  }
  if (ran == 0) GTEST_SKIP() << "no solved model sets under " << WREN_DATA_DIR;
}

}  // namespace
}  // namespace wren::validation
