// The validate tool's report on a small EQ file whose equipment rules fire:
// the family runs for the file's EQ header and its keys reach "By rule:".

#include <gtest/gtest.h>

#include <string>

#include "validate_test_support.h"

namespace wren::mcp {
namespace {

using testing::headline;
using testing::validate_inline_file;

// End 1 has ratedU 110 and end 2 has 400. This one mistake fires two rules: the voltages do not
// descend by endNumber, and end 1 is not the highest voltage winding. The angles fail for
// different reasons, 45 because it is not a multiple of 30 and 0 because it is excluded, yet they
// share one line with count 2.
const std::string eq_file = testing::cim_file(testing::eq_profile, R"(
  <cim:PowerTransformer rdf:ID="_pt"/>
  <cim:PowerTransformerEnd rdf:ID="_e1">
    <cim:TransformerEnd.endNumber>1</cim:TransformerEnd.endNumber>
    <cim:PowerTransformerEnd.ratedU>110</cim:PowerTransformerEnd.ratedU>
    <cim:PowerTransformerEnd.PowerTransformer rdf:resource="#_pt"/>
  </cim:PowerTransformerEnd>
  <cim:PowerTransformerEnd rdf:ID="_e2">
    <cim:TransformerEnd.endNumber>2</cim:TransformerEnd.endNumber>
    <cim:PowerTransformerEnd.ratedU>400</cim:PowerTransformerEnd.ratedU>
    <cim:PowerTransformerEnd.PowerTransformer rdf:resource="#_pt"/>
  </cim:PowerTransformerEnd>
  <cim:PhaseTapChangerAsymmetrical rdf:ID="_tc1">
    <cim:PhaseTapChangerAsymmetrical.windingConnectionAngle>45</cim:PhaseTapChangerAsymmetrical.windingConnectionAngle>
  </cim:PhaseTapChangerAsymmetrical>
  <cim:PhaseTapChangerAsymmetrical rdf:ID="_tc2">
    <cim:PhaseTapChangerAsymmetrical.windingConnectionAngle>0</cim:PhaseTapChangerAsymmetrical.windingConnectionAngle>
  </cim:PhaseTapChangerAsymmetrical>
)", 1);

TEST(ValidateEquipmentRules, FamilyKeysInTheReport) {
  const ToolOutcome out = validate_inline_file(eq_file, R"({"rule": "equ:"})");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  const std::size_t at = out.text.find("By rule:\n");
  // The search text starts with the newline of the empty line before "Findings:", so the cut block
  // keeps the newline of its own last line. Both positions are asserted before use, because substr
  // throws when its start is npos.
  const std::size_t end = out.text.find("\nFindings:");
  ASSERT_NE(at, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  // Shapes and other families report on the same file too; the filter keeps this family's four.
  const std::string head = headline(out.text);
  // Calling rfind with position 0 tests for a prefix. The total after "of" is left unchecked, so
  // new rules in other families do not break this test.
  EXPECT_EQ(head.rfind("4 finding(s) of ", 0), 0u) << head;
  // The four are the two angle findings and one each for ratedU and endNumber.
  const std::string tail = " matching the filters: 4 sh:Violation, 0 sh:Warning, 0 sh:Info (common and quality checks off)";
  EXPECT_TRUE(head.ends_with(tail)) << head;
  // Compares the block exactly, so order counts too: the line with count 2 comes first, then the
  // lines with count 1.
  EXPECT_EQ(out.text.substr(at, end - at),
            "By rule:\n"
            "       2 \u00d7 [sh:Violation] equ:PhaseTapChangerAsymmetrical.windingConnectionAngle-valueRange \u2014 "
            "The value is not a multiple of 30 degrees in the range of -150 to 150 degrees (excluding 0).\n"
            "       1 \u00d7 [sh:Violation] equ:PowerTransformerEnd.ratedU-valueRange \u2014 The ratedU of the ends by "
            "endNumber (110, 400) is not positive or not descending.\n"
            "       1 \u00d7 [sh:Violation] equ:TransformerEnd.endNumber-unique \u2014 The PowerTransformerEnd with "
            "endNumber 1 is not the highest voltage winding.\n");
}

}  // namespace
}  // namespace wren::mcp
