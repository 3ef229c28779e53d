// The solved SV family on published solved model sets through the whole
// validation run; each set skips without the data.

#include <gtest/gtest.h>

#include <string_view>

#include "real_sets.h"

namespace wren::validation {
namespace {

class SolvedSvFamilyReal : public ::testing::TestWithParam<const char*> {};

TEST_P(SolvedSvFamilyReal, ByRuleCounts) {
  const char* set = GetParam();
  SCOPED_TRACE(set);
  const auto dir = testing::model_set(set);
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no model set at " << dir;
  const testing::SetRun run = testing::run_files(testing::xml_files(dir));
  EXPECT_TRUE(run.options.solved);
  // These published solved sets pass every rule of the family.
  EXPECT_TRUE(
      testing::counts_by_key(run.findings, [](std::string_view key) { return key.starts_with("svs"); }).empty());
}

INSTANTIATE_TEST_SUITE_P(Sets, SolvedSvFamilyReal, ::testing::Values("cgmes3-MicroGrid", "cgmes3-SmallGrid"));

}  // namespace
}  // namespace wren::validation
