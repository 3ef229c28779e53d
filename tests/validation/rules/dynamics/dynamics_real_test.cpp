// The dynamics family on published model sets with DY files, through the
// whole validation run; each set skips without the data.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "real_sets.h"
#include "validation/rules/dynamics/dynamics.h"
#include "validation/rules/families.h"

namespace wren::validation {
namespace {

bool of_dynamics_family(std::string_view shape) {
  return shape.starts_with("dyu:") || shape.starts_with("dy457:") || shape.starts_with("dyn457:");
}

using testing::KeyCounts;

class DynamicsReal : public ::testing::TestWithParam<const char*> {};

TEST_P(DynamicsReal, ByRuleCounts) {
  const char* set = GetParam();
  SCOPED_TRACE(set);
  const auto dir = testing::model_set(set);
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no model set at " << dir;
  const std::vector<std::string> files = testing::xml_files(dir);
  auto decoded = model::decode_files(files, schema::type_registry());
  ASSERT_TRUE(decoded.ok()) << decoded.error().message;
  std::vector<model::ModelIndex> models = std::move(decoded).value();
  // The family straight on each DY file, to compare with the whole run.
  Findings direct;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (files[i].find("_DY_") == std::string::npos) continue;
    for (Finding& f : check_dynamics_rules(models[i])) direct.push_back(std::move(f));
  }
  const ValidationOptions options = options_for_model_set(models, std::nullopt, std::nullopt, false, false, {});
  KeyCounts counts = testing::counts_by_key(run_validation(std::move(models), options), of_dynamics_family);
  // These published sets pass every dynamics rule.
  EXPECT_EQ(counts, KeyCounts{});
  KeyCounts direct_counts = testing::counts_by_key(direct, of_dynamics_family);
  std::sort(direct_counts.begin(), direct_counts.end());
  std::sort(counts.begin(), counts.end());
  EXPECT_EQ(counts, direct_counts);
}

INSTANTIATE_TEST_SUITE_P(Sets, DynamicsReal,
                         ::testing::Values("cgmes3-MicroGrid-CAS3/BaseCase/MicroGrid-BE-MAS",
                                           "cgmes3-MicroGrid-CAS3/BaseCase/MicroGrid-BaseCase-Merged"));

}  // namespace
}  // namespace wren::validation
