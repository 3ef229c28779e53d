// The validate tool's report with the EQ rules on control modes, machines and
// capability curves: an inline EQ file whose rules fire, and the "By rule:"
// lines of these keys on real model sets (pinned).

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

// The machine has minQ but neither maxQ nor a capability curve, which breaks the rule on reactive
// limits. It is a condenser with a GeneratingUnit; _gu is not described in this file, so the
// reference alone is enough for the Info line. The curve has one point where two are needed, and
// that point's y2value (-10) is not above its y1value (10).
const std::string eq_file = testing::cim_file(testing::eq_profile, R"(
  <cim:SynchronousMachine rdf:ID="_sm">
    <cim:SynchronousMachine.type rdf:resource="http://iec.ch/TC57/CIM100#SynchronousMachineKind.condenser"/>
    <cim:RotatingMachine.GeneratingUnit rdf:resource="#_gu"/>
    <cim:SynchronousMachine.minQ>-5</cim:SynchronousMachine.minQ>
  </cim:SynchronousMachine>
  <cim:VsCapabilityCurve rdf:ID="_vsc"/>
  <cim:CurveData rdf:ID="_p1">
    <cim:CurveData.Curve rdf:resource="#_vsc"/>
    <cim:CurveData.xvalue>0</cim:CurveData.xvalue>
    <cim:CurveData.y1value>10</cim:CurveData.y1value>
    <cim:CurveData.y2value>-10</cim:CurveData.y2value>
  </cim:CurveData>
)", 3);

// Lines with other keys are dropped before the comparison, so a new rule of this family goes
// untested here until its key is added. The order of the entries does not affect the result.
constexpr const char* our_keys[] = {
    "eq452:SynchronousMachine-aggregate",
    "eq452:AsynchronousMachine-aggregate",
    "eq452:SynchronousMachine-controlMode",
    "eq452:StaticVarCompensator-controlMode",
    "eq452:PhaseTapChanger-controlModeP",
    "eq452:RatioTapChanger-controlMode",
    "eq452:ShuntCompensator-controlMode",
    "eq452:SynchronousMachine-reactiveLimits",
    "eq452:SynchronousMachine.type-condenser",
    "eq452:VsCapabilityCurve-VsCapabilityCurveCount",
    "eq452:VsCapabilityCurve-yvalues",
    "eq452:GeneratingUnit-typeDependency",
    "eq452:CurveData-equationY1",
    "eq452:CurveData-equationY2",
};

// The lines of the block that report one of our keys.
std::vector<std::string> our_lines(const std::string& block) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(block)) {
    for (const char* key : our_keys) {
      // Matching from the severity's closing bracket to the dash before the message makes this a
      // test for the whole key, and keeps a key quoted inside a message from counting.
      if (line.find("] " + std::string(key) + " \u2014") != std::string::npos) {
        out.push_back(line);
        // One match is enough; going on could add the same line twice.
        break;
      }
    }
  }
  return out;
}

TEST(ValidateMachineRules, FamilyKeysInTheReport) {
  const ToolOutcome out = validate_inline_file(eq_file, R"({"rule": "eq452:"})");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  // The whole list is compared, so an extra line of one of these keys fails as well as a missing
  // one. The expected lines all have count 1 and stand in key order, with '-' before '.', not by
  // severity: the Info line comes between Violations.
  EXPECT_EQ(our_lines(by_rule_block(out.text)),
            (std::vector<std::string>{
                "       1 \u00d7 [sh:Violation] eq452:SynchronousMachine-reactiveLimits \u2014 SynchronousMachine.minQ "
                "and maxQ are required without an InitialReactiveCapabilityCurve.",
                "       1 \u00d7 [sh:Info] eq452:SynchronousMachine.type-condenser \u2014 SynchronousMachine of type "
                "condenser with associated GeneratingUnit.",
                "       1 \u00d7 [sh:Violation] eq452:VsCapabilityCurve-VsCapabilityCurveCount \u2014 Less than two "
                "instances of CurveData are associated (1 found).",
                "       1 \u00d7 [sh:Violation] eq452:VsCapabilityCurve-yvalues \u2014 CurveData.y2value (-10) is not "
                "greater than CurveData.y1value (10) for VsCapabilityCurve.",
            }));
}

// The report's headline and its "By rule:" lines of these keys on a real set,
// pinned so that a change in the findings shows.
void expect_our_lines(const fs::path& dir, const std::string& expected_headline,
                      const std::vector<std::string>& expected_lines) {
  const std::optional<ToolOutcome> run = validate_model_set(dir);
  // The skip leaves only this helper, and the calling tests have nothing after it. On a machine
  // without the model sets these tests are therefore skipped, not failed.
  if (!run) GTEST_SKIP() << "no model set at " << dir;
  const ToolOutcome& out = *run;
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  const std::vector<std::string> lines = our_lines(by_rule_block(out.text));
  // The two checks differ in scope: the headline counts the findings of the whole run, the list
  // holds only lines whose key is in our_keys. Both are EXPECT, so one failure does not hide the
  // other.
  EXPECT_EQ(headline(out.text), expected_headline);
  EXPECT_EQ(lines, expected_lines);
}

// With no finding at all in the headline, the list of lines has to be empty too.
TEST(ValidateMachineRules, MiniGrid) {
  expect_our_lines(testing::model_sets / "cgmes3-MiniGrid",
                   "0 finding(s): 0 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)", {});
}
// The headline has one warning but the list is empty, because that finding belongs to a rule
// outside our_keys.
TEST(ValidateMachineRules, Galia) {
  expect_our_lines(testing::model_sets / "relicapgrid" / "Grid" / "IGM_Galia",
                   "1 finding(s): 0 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks off)", {});
}

}  // namespace
}  // namespace wren::mcp
