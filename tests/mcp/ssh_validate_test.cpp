// The validate tool's report with the SSH, SC and SV families: an inline SSH
// file whose per-file and not-solved rules fire, and the "By rule:" lines of
// these families on real model sets (pinned).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "validate_test_support.h"

namespace wren::mcp {
namespace {

using testing::by_rule_block;
using testing::headline;
using testing::lines_of;
using testing::validate_inline_file;
using testing::validate_model_set;
namespace fs = std::filesystem;

const std::string ssh_file = testing::cim_file(testing::ssh_profile, R"(
  <cim:EnergySource rdf:about="#_es">
    <cim:EnergySource.activePower> 12.5 </cim:EnergySource.activePower>
  </cim:EnergySource>
  <cim:RegulatingControl rdf:about="#_rc">
    <cim:RegulatingControl.discrete>true</cim:RegulatingControl.discrete>
    <cim:RegulatingControl.mode rdf:resource="http://iec.ch/TC57/CIM100#RegulatingControlModeKind.voltage"/>
    <cim:RegulatingControl.targetValue>-1</cim:RegulatingControl.targetValue>
  </cim:RegulatingControl>
)", 2);

TEST(ValidateSshRules, FamilyKeysInTheReport) {
  // A lone SSH file is a set that is not solved: both SSH families run.
  const ToolOutcome out = validate_inline_file(ssh_file, R"({"rule": "ssh"})");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  // The compiled-in SSH shapes report on the same file; the family's own lines stand among them.
  const std::string block = by_rule_block(out.text);
  for (const char* line : {
           "       1 \u00d7 [sh:Violation] sshn456:RegulatingControl.targetValue-value \u2014 "
           "RegulatingControl.targetValue shall be positive value in cases where the RegulatingControl.mode is set "
           "to voltage.\n",
           "       1 \u00d7 [sh:Warning] sshu:EnergySource.activePower-consumer \u2014 EnergySource that is a "
           "consumer (activePower > 0).\n",
           "       1 \u00d7 [sh:Violation] sshu:RegulatingControl.targetDeadband-applicability \u2014 Either "
           "RegulatingControl.targetDeadband is provided for a continuous control or it is not provided for a "
           "discrete control.\n"}) {
    EXPECT_NE(block.find(line), std::string::npos) << line;
  }
}

// The report's headline and its "By rule:" lines of these families' keys on a
// real set, pinned so that a change in the findings shows.
void expect_family_lines(const fs::path& dir, bool without_sv, const std::string& expected) {
  const std::optional<ToolOutcome> run = validate_model_set(dir, without_sv);
  if (!run) GTEST_SKIP() << "no model set at " << dir;
  const ToolOutcome& out = *run;
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  std::string record = headline(out.text) + "\n";
  const std::string block = by_rule_block(out.text);
  for (const std::string& line : lines_of(block)) {
    for (const char* prefix : {"] sshu:", "] sshn", "] scu:", "] sc452:", "] sc600:", "] svu:", "] sv456:"}) {
      if (line.find(prefix) != std::string::npos) {
        record += line + "\n";
        break;
      }
    }
  }
  EXPECT_EQ(record, expected);
}

TEST(ValidateSshRules, MicroGrid) {
  expect_family_lines(testing::model_sets / "cgmes3-MicroGrid", false,
                      "1 finding(s): 0 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks off)\n");
}
TEST(ValidateSshRules, Espheim) {
  expect_family_lines(testing::model_sets / "relicapgrid" / "Grid" / "IGM_Espheim", false,
                      "0 finding(s): 0 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)\n");
}
TEST(ValidateSshRules, MicroGridWithoutSv) {
  expect_family_lines(testing::model_sets / "cgmes3-MicroGrid", true, "7 finding(s): 0 sh:Violation, 6 sh:Warning, 1 sh:Info (common and quality checks off)\n");
}
TEST(ValidateSshRules, BelgoviaWithoutSv) {
  expect_family_lines(testing::model_sets / "relicapgrid" / "Grid" / "IGM_Belgovia", true,
                      "0 finding(s): 0 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)\n");
}

}  // namespace
}  // namespace wren::mcp
