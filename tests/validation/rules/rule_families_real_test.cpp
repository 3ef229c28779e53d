// The header, boundary, layout, operation and NC families on the published
// model sets through the whole validation run; each set skips without the
// data.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string_view>

#include "real_sets.h"

namespace wren::validation {
namespace {

using testing::all_files;
using testing::KeyCounts;
using testing::without_sv;

// Matched at the start of the key, so "rasc:" keys don't fall under "asc:". The last entry is a
// whole key: other "com:" rules stay out of the counts.
constexpr std::string_view family_prefixes[] = {"prof10:", "eqbdn301:", "dlu:",  "opn452:", "aec:", "asc:", "erc:",
                                                "psc:",    "rasc:",     "sarc:", "sisc:",   "dm:",  "cc:",  "com:All-DanglingReferences"};

bool of_these_families(std::string_view shape) {
  // substr cuts at the end of a shorter key, so a key shorter than the prefix compares unequal
  // instead of throwing.
  return std::any_of(std::begin(family_prefixes), std::end(family_prefixes),
                     [&](std::string_view p) { return shape.substr(0, p.size()) == p; });
}

// The test name is derived from keep by comparing it with without_sv, so a set using a further
// filter would print as if it took all files.
struct Set {
  const char* dir;
  bool (*keep)(const std::filesystem::path&);
  KeyCounts counts;  // by rule key, in order of first appearance
};

// Tests are named after their set and the files taken.
void PrintTo(const Set& s, std::ostream* os) { *os << s.dir << (s.keep == without_sv ? " without SV" : ""); }

class RuleFamiliesReal : public ::testing::TestWithParam<Set> {};

TEST_P(RuleFamiliesReal, ByRuleCounts) {
  const Set& s = GetParam();
  SCOPED_TRACE(s.dir);
  const auto dir = testing::model_set(s.dir);
  // Only a missing directory skips. One that exists goes on to the comparison, whatever files it
  // holds.
  if (!std::filesystem::is_directory(dir)) GTEST_SKIP() << "no model set at " << dir;
  const Findings findings = testing::run_files(testing::xml_files(dir, s.keep)).findings;
  // Findings outside the listed families are dropped before comparing, so an empty expected list
  // means none from these families, not a run without findings.
  EXPECT_EQ(testing::counts_by_key(findings, of_these_families), s.counts);
}

// MicroGrid runs twice, with and without its SV files, and expects no finding of these families
// either way. For Galia the expected total is 7 + 1 + 29 = 37.
INSTANTIATE_TEST_SUITE_P(
    Sets, RuleFamiliesReal,
    ::testing::Values(
        Set{"cgmes3-MicroGrid", all_files, {}}, Set{"cgmes3-MicroGrid", without_sv, {}},
        Set{"relicapgrid/NetworkCode/Britheim/cimxml",
            all_files,
            {{"cc:ClassCount-property", 5},
             {"erc:FunctionOutputVariable.PropertyReference-value", 1},
             {"com:All-DanglingReferences", 17}}},
        Set{"relicapgrid/NetworkCode/Galia/cimxml",
            all_files,
            {{"cc:ClassCount-property", 7}, {"dm:accrualPeriodicity-datatype", 1}, {"com:All-DanglingReferences", 29}}},
        Set{"relicapgrid-nc-extra/Belgovia",
            all_files,
            {{"cc:ClassCount-property", 6}, {"com:All-DanglingReferences", 5}}},
        Set{"relicapgrid-nc-extra/Jotunheim",
            all_files,
            {{"cc:ClassCount-property", 7}, {"sarc:PowerFlowResult.value", 1}, {"com:All-DanglingReferences", 10}}}));

}  // namespace
}  // namespace wren::validation
