// The dynamics family on published model sets with DY files, through the
// whole validation run; skipped without the data.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/base.h"
#include "model/decode.h"
#include "schema/vocabulary_source.h"
#include "validation/rules/dynamics/dynamics.h"
#include "validation/rules/families.h"
#include "validation/run.h"

namespace wren::validation {
namespace {

namespace fs = std::filesystem;

bool of_dynamics_family(std::string_view shape) {
  return shape.starts_with("dyu:") || shape.starts_with("dy457:") || shape.starts_with("dyn457:");
}

using Counts = std::vector<std::pair<std::string, std::size_t>>;

void count(Counts& counts, const Findings& findings) {
  for (const Finding& f : findings) {
    if (!of_dynamics_family(f.shape)) continue;
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == f.shape; });
    if (it == counts.end()) {
      counts.emplace_back(f.shape, 1);
    } else {
      ++it->second;
    }
  }
}

TEST(DynamicsReal, ByRuleCounts) {
  // The family's counts by key, in order of first appearance: these published
  // sets pass every dynamics rule.
  const std::pair<const char*, Counts> sets[] = {{"cgmes3-MicroGrid-CAS3/BaseCase/MicroGrid-BE-MAS", {}},
                                                 {"cgmes3-MicroGrid-CAS3/BaseCase/MicroGrid-BaseCase-Merged", {}}};
  int ran = 0;
  for (const auto& [set, expected] : sets) {
    SCOPED_TRACE(set);
    const fs::path dir = fs::path(WREN_DATA_DIR) / "models" / set;
    if (!fs::is_directory(dir)) continue;
    ++ran;
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".xml") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    auto decoded = model::decode_files(files, schema::type_registry());
    ASSERT_TRUE(decoded.ok()) << decoded.error().message;
    std::vector<model::ModelIndex> models = std::move(decoded).value();
    // The family straight on each DY file, to compare with the whole run.
    Counts direct;
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (files[i].find("_DY_") != std::string::npos) count(direct, check_dynamics_rules(models[i]));
    }
    const ValidationOptions options = options_for_model_set(models, std::nullopt, std::nullopt, false, false, {});
    Counts counts;
    count(counts, run_validation(std::move(models), options));
    EXPECT_EQ(counts, expected);
    std::sort(direct.begin(), direct.end());
    std::sort(counts.begin(), counts.end());
    EXPECT_EQ(counts, direct);
  }
  if (ran == 0) GTEST_SKIP() << "no model sets under " << WREN_DATA_DIR;
}

}  // namespace
}  // namespace wren::validation
