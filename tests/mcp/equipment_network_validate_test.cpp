// The validate tool's report with the EQ rules on load response, shunt
// compensators, connectivity, equivalents, generating units and limit types:
// an inline EQ file whose rules fire, and the "By rule:" lines of these keys
// on real model sets (pinned).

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
using testing::validate_inline_file;
using testing::validate_model_set;
namespace fs = std::filesystem;

// The rule keys of these rules.
constexpr std::string_view network_keys[] = {
    "equ:RegulatingControl-terminalConnectivityNode",
    "equ:LoadResponseCharacteristic.exponentModel-exponentCoefficient",
    "equ:ShuntCompensator.maximumSections-numberOfInstances",
    "equ:ShuntCompensator.nomU-nominalVoltageDifference",
    "equ:LimitKind.patl-allowedType",
    "equ:Terminal.phases-consistencyConnectivityNode",
    "equ:Equipment.aggregate-notUsed",
    "equ:EquivalentBranch.r21-usage",
    "eq600:GeographicalRegion-EQ__4",
    "equ:EquivalentBranch.x21-usage",
    "equ:EquivalentInjection.regulationCapability-associatedCurve",
    "equ:GeneratingUnit.nominalP-valueRangePair",
    "equ:ControlAreaGeneratingUnit.GeneratingUnit-instance",
    "equ:DCConverterUnit-cscPowerTransformer",
    "equ:LimitKind.patl-numberOfLimitType",
    "equ:LimitKind.tc-duration",
};

// The nominal voltage of 100 is reached from each compensator through its VoltageLevel to the
// BaseVoltage. The nomU values 111 and 89 each differ from it by 11, just over 10 percent, one
// above and one below. The branch has r 0.1 against r21 0.2, and two GeographicalRegions are
// present where one is allowed.
const std::string eq_file = testing::cim_file(testing::eq_profile, R"(
  <cim:GeographicalRegion rdf:ID="_gr1"/>
  <cim:GeographicalRegion rdf:ID="_gr2"/>
  <cim:BaseVoltage rdf:ID="_bv">
    <cim:BaseVoltage.nominalVoltage>100</cim:BaseVoltage.nominalVoltage>
  </cim:BaseVoltage>
  <cim:VoltageLevel rdf:ID="_vl">
    <cim:VoltageLevel.BaseVoltage rdf:resource="#_bv"/>
  </cim:VoltageLevel>
  <cim:LinearShuntCompensator rdf:ID="_lsc1">
    <cim:ShuntCompensator.nomU>111</cim:ShuntCompensator.nomU>
    <cim:Equipment.EquipmentContainer rdf:resource="#_vl"/>
  </cim:LinearShuntCompensator>
  <cim:LinearShuntCompensator rdf:ID="_lsc2">
    <cim:ShuntCompensator.nomU>89</cim:ShuntCompensator.nomU>
    <cim:Equipment.EquipmentContainer rdf:resource="#_vl"/>
  </cim:LinearShuntCompensator>
  <cim:EquivalentBranch rdf:ID="_eb">
    <cim:EquivalentBranch.r>0.1</cim:EquivalentBranch.r>
    <cim:EquivalentBranch.r21>0.2</cim:EquivalentBranch.r21>
  </cim:EquivalentBranch>
)", 3);

TEST(ValidateEquipmentNetworkRules, FamilyKeysInTheReport) {
  // Runs without a filter, so lines of other rules can stand in the same block; the test looks
  // only for the three below.
  const ToolOutcome out = validate_inline_file(eq_file, "{}");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  const std::string block = by_rule_block(out.text);
  // Findings of one rule share a line: the count is 2 for both compensators, but the message shows
  // only the value 111 and not 89.
  for (const char* line : {
           "       2 \u00d7 [sh:Warning] equ:ShuntCompensator.nomU-nominalVoltageDifference \u2014 The value nomU "
           "(111) differs with more than 10% of the nominal voltage (100).\n",
           "       1 \u00d7 [sh:Violation] eq600:GeographicalRegion-EQ__4 \u2014 Muliple GeographicalRegion-s are "
           "present.\n",
           "       1 \u00d7 [sh:Info] equ:EquivalentBranch.r21-usage \u2014 Asymmetrical EquivalentBranch is modelled "
           "as EquivalentBranch.r is different from EquivalentBranch.r21.\n"}) {
    EXPECT_NE(block.find(line), std::string::npos) << line << "\n" << block;
  }
}

// The report's headline, its "By rule:" lines of these keys on a real set and
// a count of 0 for each key without a line, pinned so that a change in the
// findings shows.
void expect_network_lines(const fs::path& dir, const std::string& expected) {
  const std::optional<ToolOutcome> run = validate_model_set(dir);
  if (!run) GTEST_SKIP() << "no model set at " << dir;
  const ToolOutcome& out = *run;
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  std::string record = headline(out.text) + "\n";
  const std::string block = by_rule_block(out.text);
  // Goes through the keys and not the lines, so the record follows the order of network_keys,
  // whatever the order in the report. none_of_the_keys walks the same array, which keeps both
  // texts in step when a key is added or moved.
  for (const std::string_view key : network_keys) {
    const std::string needle = "] " + std::string(key) + " \u2014";
    std::size_t start = 0;
    bool any = false;
    // A key may have more than one line in the block; each of them is added to the record.
    while ((start = block.find(needle, start)) != std::string::npos) {
      // Steps back to the newline before the match. On the block's first line rfind gives npos,
      // and adding 1 wraps to 0, the start of the block.
      const std::size_t line_start = block.rfind('\n', start) + 1;
      // If the last line had no newline, line_end would be npos: substr then takes the rest of the
      // block, and the next find, starting at npos, ends the loop.
      const std::size_t line_end = block.find('\n', start);
      record += block.substr(line_start, line_end - line_start) + "\n";
      any = true;
      // Continues behind the current line, so the search moves on and cannot take the same line
      // twice.
      start = line_end;
    }
    // Writes an explicit zero, so the record shows that the key was looked for. The spacing must
    // stay the same as in none_of_the_keys, since the two texts are compared exactly.
    if (!any) record += "       0   " + std::string(key) + "\n";
  }
  EXPECT_EQ(record, expected);
}

// Every key of the family at 0.
std::string none_of_the_keys() {
  std::string out;
  for (const std::string_view key : network_keys) out += "       0   " + std::string(key) + "\n";
  return out;
}

// The headline's one warning comes from a rule outside network_keys, so all the keys here are
// expected at 0.
TEST(ValidateEquipmentNetworkRules, MicroGrid) {
  expect_network_lines(testing::model_sets / "cgmes3-MicroGrid",
                       "1 finding(s): 0 sh:Violation, 1 sh:Warning, 0 sh:Info (common and quality checks off)\n" +
                           none_of_the_keys());
}
// As with MicroGrid, the only finding, here a Violation, belongs to a rule that is not in
// network_keys.
TEST(ValidateEquipmentNetworkRules, SmallGrid) {
  expect_network_lines(testing::model_sets / "cgmes3-SmallGrid",
                       "1 finding(s): 1 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)\n" +
                           none_of_the_keys());
}

}  // namespace
}  // namespace wren::mcp
