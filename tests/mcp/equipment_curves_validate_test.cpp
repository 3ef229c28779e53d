// The validate tool's report with the EQ rules on capability curves,
// switches, limit sets, ratings and the substation count: an inline EQ file
// whose rules fire (the substation warning shows its description), and the
// "By rule:" lines of these rules on real model sets (pinned).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "validate_test_support.h"

namespace wren::mcp {
namespace {

using testing::by_rule_block;
using testing::headline;
using testing::lines_of;
using testing::validate_files;
using testing::validate_inline_file;
using testing::xml_files;
namespace fs = std::filesystem;

constexpr std::string_view eq_file = R"(<?xml version="1.0" encoding="utf-8"?>
<rdf:RDF xmlns:cim="http://iec.ch/TC57/CIM100#" xmlns:md="http://iec.ch/TC57/61970-552/ModelDescription/1#"
         xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#">
  <md:FullModel rdf:about="urn:uuid:00000000-0000-0000-0000-000000000003">
    <md:Model.profile>http://iec.ch/TC57/ns/CIM/CoreEquipment-EU/3.0</md:Model.profile>
  </md:FullModel>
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
</rdf:RDF>
)";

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
  const ToolOutcome out = validate_inline_file(eq_file, R"({"rule": "eq"})");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  const std::string block = by_rule_block(out.text);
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
  const std::vector<std::string> files = xml_files(dir);
  if (files.empty()) GTEST_SKIP() << "no model set at " << dir;
  const ToolOutcome out = validate_files(files);
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  std::string record = headline(out.text) + "\n";
  const std::string block = by_rule_block(out.text);
  for (const std::string& line : lines_of(block)) {
    for (const char* key : family_keys) {
      if (line.find(std::string("] ") + key + " ") != std::string::npos) {
        record += line + "\n";
        break;
      }
    }
  }
  EXPECT_EQ(record, expected);
}

constexpr const char* substation_count_line =
    "       1 \u00d7 [sh:Warning] eq600:Substation-count \u2014 The number of Substation-s shall reflect the design "
    "of the power system. Cases of a single Substation in a power system model or having a Substation per "
    "VoltageLevel are reported as warnings.\n";

const fs::path models = fs::path(WREN_DATA_DIR) / "models";

TEST(ValidateEquipmentCurveRules, MicroGrid) {
  expect_family_lines(models / "cgmes3-MicroGrid",
                      std::string("1 finding(s): 0 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks "
                                  "off)\n") +
                          substation_count_line);
}
TEST(ValidateEquipmentCurveRules, Nordheim) {
  expect_family_lines(models / "relicapgrid" / "Grid" / "IGM_Nordheim",
                      std::string("1 finding(s): 0 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks "
                                  "off)\n") +
                          substation_count_line);
}

}  // namespace
}  // namespace wren::mcp
