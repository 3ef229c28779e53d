// The common families on published model sets, end to end through the run:
// decoding, options from the headers with `common` set, the run, and the
// findings of the two families by rule key.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "validation/options.h"
#include "validation/rules/common/common.h"
#include "validation/rules/common/common_solved_mas.h"
#include "validation/run.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;

using Counts = std::vector<std::pair<std::string, std::size_t>>;

struct SetCase {
  const char* set;
  bool solved;
  Counts counts;  // by rule key, in order of first appearance
};

// Counts by rule key in order of first appearance, of the common families only.
std::vector<std::pair<std::string, std::size_t>> common_counts(const Findings& findings) {
  std::vector<std::pair<std::string, std::size_t>> counts;
  for (const Finding& f : findings) {
    if (!f.shape.starts_with("all600:") && !f.shape.starts_with("sm456:") && !f.shape.starts_with("sm600:") &&
        !f.shape.starts_with("sm6002:")) {
      continue;
    }
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape; });
    if (it == counts.end()) {
      counts.emplace_back(f.shape, 1);
    } else {
      ++it->second;
    }
  }
  return counts;
}

TEST(CommonRealModels, ValidateWithCommonSet) {
  const SetCase cases[] = {
      {"cgmes3-MicroGrid",
       true,
       {{"all600:All-GENC1", 1}, {"sm456:Model-angleReference", 1}, {"sm600:All-DanglingReferences", 2}}},
      {"relicapgrid/Grid/IGM_Svedala", true, {{"sm600:All-DanglingReferences", 561}}},
      {"cgmes3-SmallGrid", true, {}},
      {"cgmes3-MiniGrid", true, {}},
      {"relicapgrid/Grid/IGM_Britheim", true, {{"sm600:All-DanglingReferences", 21}}},
  };
  std::size_t ran = 0;
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.set);
    const fs::path dir = fs::path(WREN_DATA_DIR) / "models" / c.set;
    if (!fs::is_directory(dir)) continue;
    std::vector<std::string> paths;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".xml") paths.push_back(e.path().string());
    }
    std::sort(paths.begin(), paths.end());
    auto decoded = model::decode_files(paths, schema::type_registry());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    std::vector<model::ModelIndex> files = std::move(decoded).value();
    const ValidationOptions options = options_for_model_set(files, std::nullopt, std::nullopt, true, false, {});
    EXPECT_EQ(options.solved, c.solved);
    const Findings findings = run_validation(std::move(files), options);
    const auto counts = common_counts(findings);
    EXPECT_EQ(counts, c.counts);
    // Every set here has headers, so the missing-header rule stays silent.
    for (const auto& [key, n] : counts) EXPECT_NE(key, "all600:All-HGEN2");
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "no published model sets under " << WREN_DATA_DIR;
}

}  // namespace
}  // namespace wren::validation
