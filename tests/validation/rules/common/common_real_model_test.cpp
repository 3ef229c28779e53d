// The common families on published model sets, end to end through the run:
// decoding, options from the headers with `common` set, the run, and the
// findings of the two families by rule key; each set skips without the data.

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "real_sets.h"

namespace wren::validation {
namespace {

using testing::KeyCounts;

struct SetCase {
  const char* set;
  bool solved;
  KeyCounts counts;  // by rule key, in order of first appearance
};

// Counts by rule key in order of first appearance, of the common families only.
KeyCounts common_counts(const Findings& findings) {
  return testing::counts_by_key(findings, [](std::string_view key) {
    return key.starts_with("all600:") || key.starts_with("sm456:") || key.starts_with("sm600:") ||
           key.starts_with("sm6002:");
  });
}

// Tests are named after their set.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.set; }

class CommonRealModels : public ::testing::TestWithParam<SetCase> {};

TEST_P(CommonRealModels, ValidateWithCommonSet) {
  const SetCase& c = GetParam();
  SCOPED_TRACE(c.set);
  const auto dir = testing::model_set(c.set);
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no model set at " << dir;
  const testing::SetRun run = testing::run_files(testing::xml_files(dir), true);
  EXPECT_EQ(run.options.solved, c.solved);
  const KeyCounts counts = common_counts(run.findings);
  EXPECT_EQ(counts, c.counts);
  // Every set here has headers, so the missing-header rule stays silent.
  for (const auto& [key, n] : counts) EXPECT_NE(key, "all600:All-HGEN2");
}

INSTANTIATE_TEST_SUITE_P(
    Sets, CommonRealModels,
    ::testing::Values(SetCase{"cgmes3-MicroGrid",
                              true,
                              {{"all600:All-GENC1", 1},
                               {"sm456:Model-angleReference", 1},
                               {"sm600:All-DanglingReferences", 2}}},
                      SetCase{"relicapgrid/Grid/IGM_Svedala", true, {{"sm600:All-DanglingReferences", 561}}},
                      SetCase{"cgmes3-SmallGrid", true, {}}, SetCase{"cgmes3-MiniGrid", true, {}},
                      SetCase{"relicapgrid/Grid/IGM_Britheim", true, {{"sm600:All-DanglingReferences", 21}}}));

}  // namespace
}  // namespace wren::validation
