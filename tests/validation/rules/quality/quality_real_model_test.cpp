// The modelling-quality family through the whole validation run on published
// model sets; each set skips without the data.

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "real_sets.h"

namespace wren::validation {
namespace {

using testing::KeyCounts;

KeyCounts quality_counts(const Findings& findings) {
  return testing::counts_by_key(findings, [](std::string_view key) { return key.starts_with("quality:"); });
}

struct SetCase {
  const char* set;
  KeyCounts counts;  // the quality counts by key, in order of first appearance
};

// Tests are named after their set.
void PrintTo(const SetCase& c, std::ostream* os) { *os << c.set; }

class QualityReal : public ::testing::TestWithParam<SetCase> {};

TEST_P(QualityReal, ByRuleCounts) {
  const SetCase& c = GetParam();
  SCOPED_TRACE(c.set);
  const auto dir = testing::model_set(c.set);
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no model set at " << dir;
  const std::vector<std::string> files = testing::xml_files(dir);
  const Findings with = testing::run_files(files, false, true).findings;
  const KeyCounts counts = quality_counts(with);
  EXPECT_EQ(counts, c.counts);
  for (const Finding& f : with) {
    if (f.shape().starts_with("quality:")) {
      EXPECT_EQ(f.severity_text(), "sh:Warning");
    }
  }
  // Repeatable, and absent without the option.
  EXPECT_EQ(quality_counts(testing::run_files(files, false, true).findings), counts);
  EXPECT_TRUE(quality_counts(testing::run_files(files, false, false).findings).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sets, QualityReal,
    ::testing::Values(SetCase{"cgmes3-MicroGrid", {}},
                      SetCase{"relicapgrid/Grid/IGM_Belgovia",
                              {{"quality:PowerTransformer.noTapChangerControl", 1},
                               {"quality:ConnectivityNode.openEnded", 1}}}));

}  // namespace
}  // namespace wren::validation
