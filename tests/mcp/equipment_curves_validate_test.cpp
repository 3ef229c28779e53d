// The validate tool's report with the EQ rules on capability curves,
// switches, limit sets, ratings and the substation count: an inline EQ file
// whose rules fire (the substation warning shows its description), and the
// "By rule:" lines of these rules on real model sets (pinned).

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

// Each part sets up one expected line: there is a single Substation, both CurveData have xvalue
// 10, y1Unit is W where VAr is expected, and a machine of type condenser refers to the curve. The
// two VoltageLevels make this the single-Substation case and not that of one Substation per level.
const std::string eq_file = testing::cim_file(testing::eq_profile, R"(
  <cim:Substation rdf:ID="_s1"/>
  <cim:VoltageLevel rdf:ID="_vl1"/>
  <cim:VoltageLevel rdf:ID="_vl2"/>
  <cim:ReactiveCapabilityCurve rdf:ID="_rcc">
    <cim:Curve.xUnit rdf:resource="http://iec.ch/TC57/CIM100#UnitSymbol.W"/>
    <cim:Curve.y1Unit rdf:resource="http://iec.ch/TC57/CIM100#UnitSymbol.W"/>
    <cim:Curve.y2Unit rdf:resource="http://iec.ch/TC57/CIM100#UnitSymbol.VAr"/>
  </cim:ReactiveCapabilityCurve>
  <cim:CurveData rdf:ID="_p1">
    <cim:CurveData.Curve rdf:resource="#_rcc"/>
    <cim:CurveData.xvalue>10</cim:CurveData.xvalue>
    <cim:CurveData.y1value>-5</cim:CurveData.y1value>
    <cim:CurveData.y2value>5</cim:CurveData.y2value>
  </cim:CurveData>
  <cim:CurveData rdf:ID="_p2">
    <cim:CurveData.Curve rdf:resource="#_rcc"/>
    <cim:CurveData.xvalue>10</cim:CurveData.xvalue>
    <cim:CurveData.y1value>-5</cim:CurveData.y1value>
    <cim:CurveData.y2value>5</cim:CurveData.y2value>
  </cim:CurveData>
  <cim:SynchronousMachine rdf:ID="_sm">
    <cim:SynchronousMachine.InitialReactiveCapabilityCurve rdf:resource="#_rcc"/>
    <cim:SynchronousMachine.type rdf:resource="http://iec.ch/TC57/CIM100#SynchronousMachineKind.condenser"/>
  </cim:SynchronousMachine>
)", 3);

// Selects the lines that expect_family_lines keeps; the inline test does not use it. A finding
// whose key is not listed here still changes the headline's count but leaves no line in the
// record. The order has no effect, as kept lines stay in the order of the report.
constexpr const char* family_keys[] = {
    "eq452:CurveData-reactive",
    "eq452:CurveData.xvalue-value",
    "eq452:Switch-connection",
    "eq452:OperationalLimitSet-limits",
    "eq452:TapChangerControl-remoteQcontrol",
    "eq452:ReactiveCapabilityCurve-xvalue",
    "eq452:PowerTransformerEnd.x-value",
    "eq452:GeneratingUnit.maxOperatingP-ratedS",
    "eq452:HydroGeneratingUnit.energyConversionCapability-typeConsistency",
    "eq452:Terminal-connection",
    "eq452:ReactiveCapabilityCurve-reactiveCountP",
    "eq600:ReactiveCapabilityCurve-units",
    "eq600:Substation-count",
    "eq600:TapChanger.neutralU-valueRangePair",
};

TEST(ValidateEquipmentCurveRules, FamilyKeysInTheReport) {
  // The expected lines carry keys of two prefixes, eq452: and eq600:, so the filter must be short
  // enough to let both through.
  const ToolOutcome out = validate_inline_file(eq_file, R"({"rule": "eq"})");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  const std::string block = by_rule_block(out.text);
  // Each line is searched for on its own, so further findings or another order do not fail the
  // test. The spaces before the count and the newline at the end are part of the search: a count
  // of 11 or a longer message would not match.
  for (const char* line : {
           "       1 \u00d7 [sh:Warning] eq600:Substation-count \u2014 The number of Substation-s shall reflect the "
           "design of the power system. Cases of a single Substation in a power system model or having a Substation "
           "per VoltageLevel are reported as warnings.\n",
           "       1 \u00d7 [sh:Violation] eq452:ReactiveCapabilityCurve-xvalue \u2014 CurveData.xvalue (10) for "
           "ReactiveCapabilityCurve is not unique.\n",
           "       1 \u00d7 [sh:Violation] eq452:ReactiveCapabilityCurve-reactiveCountP \u2014 SynchronousMachine of "
           "type condenser should not have a ReactiveCapabilityCurve.\n",
           "       1 \u00d7 [sh:Violation] eq600:ReactiveCapabilityCurve-units \u2014 Incorrect units for "
           "ReactiveCapabilityCurve (x: UnitSymbol.W, y1: UnitSymbol.W, y2: UnitSymbol.VAr). Expected x: W, y1: "
           "VAr, y2: VAr.\n"}) {
    EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;
  }
}

// The report's headline and its "By rule:" lines of these rules' keys on a
// real set, pinned so that a change in the findings shows.
void expect_family_lines(const fs::path& dir, const std::string& expected) {
  const std::optional<ToolOutcome> run = validate_model_set(dir);
  // GTEST_SKIP and the ASSERT macros return from this function only, which is why it must return
  // void. The tests call it as their sole statement, so nothing runs after a skip.
  if (!run) GTEST_SKIP() << "no model set at " << dir;
  const ToolOutcome& out = *run;
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  std::string record = headline(out.text) + "\n";
  const std::string block = by_rule_block(out.text);
  // Walks the report's lines and not the keys, so the record keeps the order of the report.
  for (const std::string& line : lines_of(block)) {
    for (const char* key : family_keys) {
      // The bracket that closes the severity and the space after the key mark both ends of it.
      // Without the space, a key would also match a longer key that starts with the same text.
      if (line.find(std::string("] ") + key + " ") != std::string::npos) {
        record += line + "\n";
        // Stops at the first matching key, so a line enters the record at most once.
        break;
      }
    }
  }
  // Compares headline and lines as one text, so a missing, added or reordered line fails the test,
  // as does a changed count.
  EXPECT_EQ(record, expected);
}

// Ends with a newline because it is appended straight after the headline's and must equal a record
// built line by line. The inline test spells out the same message, so a change of wording has to
// be made in both places.
constexpr const char* substation_count_line =
    "       1 \u00d7 [sh:Warning] eq600:Substation-count \u2014 The number of Substation-s shall reflect the design "
    "of the power system. Cases of a single Substation in a power system model or having a Substation per "
    "VoltageLevel are reported as warnings.\n";

TEST(ValidateEquipmentCurveRules, MicroGrid) {
  // The explicit std::string is needed because two character pointers cannot be added. The
  // headline's only finding is the warning in the line that follows, so no rule of another family
  // may report on this set either.
  expect_family_lines(testing::model_sets / "cgmes3-MicroGrid",
                      std::string("1 finding(s): 0 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks "
                                  "off)\n") +
                          substation_count_line);
}
// Expects the same record as MicroGrid: one finding in total, which is the Substation count.
TEST(ValidateEquipmentCurveRules, Nordheim) {
  expect_family_lines(testing::model_sets / "relicapgrid" / "Grid" / "IGM_Nordheim",
                      std::string("1 finding(s): 0 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks "
                                  "off)\n") +
                          substation_count_line);
}

}  // namespace
}  // namespace wren::mcp
