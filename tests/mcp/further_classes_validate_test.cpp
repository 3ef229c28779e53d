// validate on an object that a later description lists under a second,
// unrelated class: the shapes of both classes apply to it, each once, as a
// class target selects every object typed with the class or a subclass.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "validate_test_support.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using testing::lines_of;
using testing::validate_inline_file;

// The "key path" of each listed finding of the focus id, in report order
// (a finding line reads "[severity] key — message — Class id "name" .path").
std::vector<std::string> findings_of(const std::string& report, const std::string& id) {
  std::vector<std::string> out;
  for (const std::string& line : lines_of(report)) {
    if (line.find(" " + id + " ") == std::string::npos && !line.ends_with(" " + id)) continue;
    const std::size_t key_at = line.find("] ");
    const std::size_t key_end = line.find(" \xE2\x80\x94 ");
    const std::size_t path_at = line.rfind(" .");
    if (key_at == std::string::npos || key_end == std::string::npos || path_at == std::string::npos) continue;
    out.push_back(line.substr(key_at + 2, key_end - key_at - 2) + " " + line.substr(path_at + 2));
  }
  return out;
}

std::string report(const std::string& file) {
  const ToolOutcome out = validate_inline_file(file, R"({"limit": 1000000})");
  EXPECT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  return out.text;
}

std::string with_before_end(std::string file, const std::string& element) {
  const std::size_t end = file.rfind("</rdf:RDF>");
  if (end != std::string::npos) file.insert(end, element + "\n");
  return file;
}

std::set<std::string> as_set(const std::vector<std::string>& items) { return {items.begin(), items.end()}; }

// The compiled shapes of both classes: the line's own, and the series
// compensator's required values.
TEST(ValidateFurtherClasses, ShapesOfBothClassesApply) {
  const std::string line = R"(
  <cim:ACLineSegment rdf:ID="_line">
    <cim:IdentifiedObject.mRID>line</cim:IdentifiedObject.mRID>
    <cim:IdentifiedObject.name>L</cim:IdentifiedObject.name>
    <cim:ACLineSegment.r>1</cim:ACLineSegment.r>
    <cim:SeriesCompensator.x>2</cim:SeriesCompensator.x>
  </cim:ACLineSegment>
)";
  const std::string alone = report(testing::cim_file(testing::eq_profile, line));
  const std::string both = report(testing::cim_file(
      testing::eq_profile, line + "  <cim:SeriesCompensator rdf:about=\"#_line\"></cim:SeriesCompensator>\n"));
  const std::vector<std::string> line_findings = findings_of(alone, "_line");
  const std::vector<std::string> all = findings_of(both, "_line");
  // Each finding once.
  EXPECT_EQ(as_set(all).size(), all.size()) << both;
  // The line's findings stay (its x is missing, say)...
  EXPECT_NE(std::find(line_findings.begin(), line_findings.end(), "eq:ACLineSegment.x-cardinality ACLineSegment.x"),
            line_findings.end())
      << alone;
  for (const std::string& f : line_findings) EXPECT_EQ(as_set(all).count(f), 1u) << f;
  // ...and the series compensator's join them: its r is missing (its x is
  // there), and it has neither its container nor its two terminals.
  std::vector<std::string> added;
  for (const std::string& f : all) {
    if (as_set(line_findings).count(f) == 0) added.push_back(f);
  }
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (std::vector<std::string>{
                       "eq452:SeriesCompensator-containment Equipment.EquipmentContainer",
                       "eq:SeriesCompensator.r-cardinality SeriesCompensator.r",
                       "equ:SeriesCompensator-numberOfTerminals ^Terminal.ConductingEquipment",
                   }))
      << both;
}

// A second class related to the first (here its superclass) adds nothing.
TEST(ValidateFurtherClasses, ASuperclassAddsNothing) {
  const std::string breaker = R"(
  <cim:Breaker rdf:ID="_b">
    <cim:IdentifiedObject.name>B</cim:IdentifiedObject.name>
  </cim:Breaker>
)";
  const std::string alone = report(testing::cim_file(testing::eq_profile, breaker));
  ASSERT_FALSE(findings_of(alone, "_b").empty()) << alone;
  EXPECT_EQ(report(testing::cim_file(testing::eq_profile, breaker + "  <cim:Switch rdf:about=\"#_b\"/>\n")), alone);
}

// The hand-written rules that run one check on a group of classes: a unit
// holding two generating unit classes is checked once by the rule on its
// maximum output; a class of another group (a tap changer's) brings that
// group's rule, once as well.
TEST(ValidateFurtherClasses, AGroupOfClassesChecksAnObjectOnce) {
  const std::string machine_and_unit = R"(
  <cim:SynchronousMachine rdf:ID="_m">
    <cim:IdentifiedObject.name>M</cim:IdentifiedObject.name>
    <cim:RotatingMachine.ratedS>10</cim:RotatingMachine.ratedS>
    <cim:RotatingMachine.GeneratingUnit rdf:resource="#_u"/>
  </cim:SynchronousMachine>
  <cim:ThermalGeneratingUnit rdf:ID="_u">
    <cim:IdentifiedObject.name>U</cim:IdentifiedObject.name>
    <cim:GeneratingUnit.maxOperatingP>100</cim:GeneratingUnit.maxOperatingP>
    <cim:TapChanger.ltcFlag>false</cim:TapChanger.ltcFlag>
    <cim:TapChanger.TapChangerControl rdf:resource="#_c"/>
  </cim:ThermalGeneratingUnit>
)";
  const std::string max_p = "eq452:GeneratingUnit.maxOperatingP-ratedS GeneratingUnit.maxOperatingP";
  const std::string ltc = "equ:TapChanger.ltcFlag-tapChangerControl TapChanger.ltcFlag";
  const auto count = [](const std::vector<std::string>& findings, const std::string& f) {
    return std::count(findings.begin(), findings.end(), f);
  };
  const struct {
    const char* further;  // the descriptions that give _u further classes
    long max_p;
    long ltc;
  } cases[] = {
      {"", 1, 0},
      {"  <cim:HydroGeneratingUnit rdf:about=\"#_u\"/>\n", 1, 0},
      {"  <cim:HydroGeneratingUnit rdf:about=\"#_u\"/>\n  <cim:WindGeneratingUnit rdf:about=\"#_u\"/>\n", 1, 0},
      {"  <cim:RatioTapChanger rdf:about=\"#_u\"/>\n", 1, 1},
      {"  <cim:RatioTapChanger rdf:about=\"#_u\"/>\n  <cim:PhaseTapChangerLinear rdf:about=\"#_u\"/>\n"
       "  <cim:HydroGeneratingUnit rdf:about=\"#_u\"/>\n",
       1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.further);
    const std::string text = report(testing::cim_file(testing::eq_profile, machine_and_unit + c.further));
    const std::vector<std::string> findings = findings_of(text, "_u");
    EXPECT_EQ(count(findings, max_p), c.max_p) << text;
    EXPECT_EQ(count(findings, ltc), c.ltc) << text;
  }
}

// MicroGrid's BE EQ file with one line also described as a series
// compensator: the line gets its own findings and those a series
// compensator of no values gets of the class's own attributes, each once,
// and no other.
TEST(ValidateFurtherClasses, MicroGridLineAlsoASeriesCompensator) {
  const struct {
    const char* file;
    std::vector<std::string> own;  // the findings of SeriesCompensator's own attributes
  } cases[] = {
      {"cgmes2415-MicroGrid/BaseCase_BC/CGMES_v2.4.15_MicroGridTestConfiguration_BC_BE_v2/20171002T0930Z_BE_EQ_2.xml",
       {}},
      {"cgmes3-MicroGrid/20210209T1930Z_1D_BE_EQ_9.xml",
       {"eq:SeriesCompensator.r-cardinality SeriesCompensator.r",
        "eq:SeriesCompensator.x-cardinality SeriesCompensator.x",
        "sc:SeriesCompensator.r0-cardinality SeriesCompensator.r0",
        "sc:SeriesCompensator.varistorPresent-cardinality SeriesCompensator.varistorPresent",
        "sc:SeriesCompensator.x0-cardinality SeriesCompensator.x0"}},
  };
  const std::string line = "_ed0c5d75-4a54-43c8-b782-b20d7431630b";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = testing::model_sets / c.file;
    std::ifstream in(path, std::ios::binary);
    if (!in) GTEST_SKIP() << "no model file " << path;
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_NE(file.find("rdf:ID=\"" + line + "\""), std::string::npos);

    const std::vector<std::string> alone = findings_of(report(file), line);
    const std::string both_report = report(
        with_before_end(file, "<cim:SeriesCompensator rdf:about=\"#" + line + "\"></cim:SeriesCompensator>"));
    const std::vector<std::string> both = findings_of(both_report, line);
    const std::vector<std::string> plain =
        findings_of(report(with_before_end(file, "<cim:SeriesCompensator rdf:ID=\"_plain\"></cim:SeriesCompensator>")),
                    "_plain");
    EXPECT_EQ(as_set(both).size(), both.size()) << both_report;
    std::vector<std::string> expected(alone);
    std::vector<std::string> own;
    for (const std::string& f : plain) {
      if (f.find(" SeriesCompensator.") != std::string::npos) own.push_back(f);
    }
    std::sort(own.begin(), own.end());
    EXPECT_EQ(own, c.own);
    expected.insert(expected.end(), own.begin(), own.end());
    EXPECT_EQ(as_set(both), as_set(expected)) << both_report;
  }
}

}  // namespace
}  // namespace wren::mcp
