// validate on files that describe an object twice, or write a value as CDATA
// or around a comment: the report is that of the same values written plainly
// in one description, so no value a file states is reported missing.

#include <gtest/gtest.h>

#include <string>

#include "validate_test_support.h"

namespace wren::mcp {
namespace {

using testing::validate_inline_file;

std::string eq(const std::string& body) { return testing::cim_file(testing::eq_profile, body); }

const std::string base_voltage = R"(
  <cim:BaseVoltage rdf:ID="_bv">
    <cim:IdentifiedObject.mRID>bv</cim:IdentifiedObject.mRID>
    <cim:IdentifiedObject.name>110 kV</cim:IdentifiedObject.name>
    <cim:BaseVoltage.nominalVoltage>110</cim:BaseVoltage.nominalVoltage>
  </cim:BaseVoltage>
)";

// The line's values as one description would give them.
const std::string first_values = R"(
    <cim:IdentifiedObject.mRID>aaaaaaaa-0000-4000-8000-000000000001</cim:IdentifiedObject.mRID>
    <cim:IdentifiedObject.name>L1</cim:IdentifiedObject.name>
    <cim:ConductingEquipment.BaseVoltage rdf:resource="#_bv"/>
    <cim:Equipment.aggregate>false</cim:Equipment.aggregate>
    <cim:ACLineSegment.x>12</cim:ACLineSegment.x>
    <cim:ACLineSegment.bch>0.0001</cim:ACLineSegment.bch>
    <cim:Conductor.length>10</cim:Conductor.length>
)";
const std::string second_values = R"(
    <cim:ACLineSegment.r>3.5</cim:ACLineSegment.r>
)";
const std::string id = "_aaaaaaaa-0000-4000-8000-000000000001";

std::string report(const std::string& file) {
  const ToolOutcome out = validate_inline_file(file, "{}");
  EXPECT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  return out.text;
}

TEST(ValidateRepeatedDescriptions, ReportAsOneDescriptionWouldGive) {
  const std::string once = report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + first_values +
                                     second_values + "</cim:ACLineSegment>\n"));
  // Without the first description's values the report differs: the test sees them.
  ASSERT_NE(report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + second_values +
                      "</cim:ACLineSegment>\n")),
            once);
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"rdf:ID, then rdf:about",
       "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + first_values + "</cim:ACLineSegment>\n" +
           "<cim:ACLineSegment rdf:about=\"#" + id + "\">" + second_values + "</cim:ACLineSegment>\n"},
      {"rdf:about twice, other objects between",
       "<cim:ACLineSegment rdf:about=\"#" + id + "\">" + first_values + "</cim:ACLineSegment>\n" + base_voltage +
           "<cim:ACLineSegment rdf:about=\"#" + id + "\">" + second_values + "</cim:ACLineSegment>\n"},
      {"the second description gives the same value again",
       "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + first_values + second_values + "</cim:ACLineSegment>\n" +
           "<cim:ACLineSegment rdf:about=\"#" + id + "\">" + second_values + "</cim:ACLineSegment>\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(report(eq(c.body.find("_bv\">") == std::string::npos ? base_voltage + c.body : c.body)), once);
  }
}

// A second description in the same file that gives a property another value
// states that value too: the report is that of one description writing both.
TEST(ValidateRepeatedDescriptions, AnotherValueInALaterDescriptionIsASecondValue) {
  const std::string other = "<cim:ACLineSegment.r>99</cim:ACLineSegment.r>";
  const std::string both = report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + first_values + other +
                                     second_values + "</cim:ACLineSegment>\n"));
  // Two values of r are reported: the test sees the second.
  ASSERT_NE(both, report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + first_values +
                            second_values + "</cim:ACLineSegment>\n")));
  for (const bool other_first : {true, false}) {
    SCOPED_TRACE(other_first);
    const std::string a = other_first ? other : second_values;
    const std::string b = other_first ? second_values : other;
    EXPECT_EQ(report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + first_values + a +
                        "</cim:ACLineSegment>\n" + "<cim:ACLineSegment rdf:about=\"#" + id + "\">" + b +
                        "</cim:ACLineSegment>\n")),
              both);
  }
}

TEST(ValidateRepeatedDescriptions, ValuesInCdataOrAroundCommentsAreKept) {
  const std::string plain = report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + first_values +
                                      second_values + "</cim:ACLineSegment>\n"));
  // Without them the report differs: the test sees the values.
  std::string without = first_values;
  for (const char* name : {"IdentifiedObject.name", "Equipment.aggregate", "ACLineSegment.x"}) {
    const std::size_t at = without.find(std::string("<cim:") + name);
    without.erase(at, without.find('\n', at) - at);
  }
  ASSERT_NE(report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + without + second_values +
                      "</cim:ACLineSegment>\n")),
            plain);
  std::string written = first_values;
  const auto rewrite = [&](const std::string& from, const std::string& to) {
    written.replace(written.find(from), from.size(), to);
  };
  rewrite(">L1<", "><![CDATA[L1]]><");
  rewrite(">false<", "> <!-- set by hand --> false<");
  rewrite(">12<", ">1<!-- c -->2<");
  EXPECT_EQ(report(eq(base_voltage + "<cim:ACLineSegment rdf:ID=\"" + id + "\">" + written + second_values +
                      "</cim:ACLineSegment>\n")),
            plain);
}

}  // namespace
}  // namespace wren::mcp
