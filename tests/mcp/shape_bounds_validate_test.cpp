// The validate tool on small EQ and SSH files for two kinds of shape check:
// the exactly-one properties, whose second distinct value is reported as the
// shape's sh:maxCount would report it, and the identifier lengths that the
// common checks add.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/read_pipeline.h"
#include "validate_test_support.h"

namespace wren::mcp {
namespace {

namespace fs = std::filesystem;
using testing::by_rule_block;
using testing::headline;
using testing::validate_inline_file;

using testing::cim_file;
using testing::eq_profile;
using testing::ssh_profile;

// The report's findings of one rule key: "<class> <id>" per finding, in order.
std::vector<std::string> foci(const ToolOutcome& out, std::string_view key) {
  // Reads report lines of the form "  [severity] key — message — Class id .path" and keeps the
  // "Class id" part. The order and any repeats are kept, so a comparison with a vector also checks
  // that an object is reported just once.
  std::vector<std::string> found;
  for (const std::string& line : testing::lines_of(out.text)) {
    // The closing bracket before the key and the dash after it make the match cover the whole key,
    // so a longer key that merely contains this one is not taken.
    const std::string marker = "] " + std::string(key) + " \u2014 ";
    const std::size_t at = line.find(marker);
    if (!line.starts_with("  [") || at == std::string::npos) continue;
    // The last dash is the one before the object, even if the message has dashes of its own. The
    // search cannot fail here, because the marker found above already contains a dash.
    const std::size_t cls = line.rfind(" \u2014 ");
    // The separator is five bytes long in UTF-8: a space, three bytes for the dash and another
    // space.
    std::string rest = line.substr(cls + 5);
    // Cuts the path off: "Breaker _b_two .Switch.retained" becomes "Breaker _b_two". With no " ."
    // in the rest, find gives npos and the whole rest is kept.
    found.push_back(rest.substr(0, rest.find(" .")));
  }
  // Empty when the report has no finding of the key, which a comparison with a non-empty list then
  // shows as a failure.
  return found;
}

TEST(ValidateExactlyOne, SecondDistinctValueIsReported) {
  // Four breakers cover the cases for one property: two distinct values, one value written twice,
  // no value, and one value. Only the first and third break an exactly-one rule; _b_same shows
  // that equal values are counted once. The line segment does the same for the mRID with the
  // values a and b.
  const std::string eq = cim_file(eq_profile, R"(
  <cim:Breaker rdf:ID="_b_two">
    <cim:Switch.retained>true</cim:Switch.retained>
    <cim:Switch.retained>false</cim:Switch.retained>
  </cim:Breaker>
  <cim:Breaker rdf:ID="_b_same">
    <cim:Switch.retained>true</cim:Switch.retained>
    <cim:Switch.retained>true</cim:Switch.retained>
  </cim:Breaker>
  <cim:Breaker rdf:ID="_b_none"/>
  <cim:Breaker rdf:ID="_b_one">
    <cim:Switch.retained>false</cim:Switch.retained>
  </cim:Breaker>
  <cim:ACLineSegment rdf:ID="_l_two">
    <cim:IdentifiedObject.mRID>a</cim:IdentifiedObject.mRID>
    <cim:IdentifiedObject.mRID>b</cim:IdentifiedObject.mRID>
  </cim:ACLineSegment>
)");
  // The rule argument narrows the report to one key, and the limit of 100 leaves ample room for
  // the findings that this small file can give.
  const ToolOutcome out = validate_inline_file(eq, R"({"rule": "eq:Switch.retained-cardinality", "limit": 100})");
  // Findings are a normal result of the tool, so the outcome is Ok even for a file that breaks the
  // rule. The text is printed on failure because the later checks depend on it.
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  // The missing value and the second one: same key, path, severity and message.
  EXPECT_EQ(foci(out, "eq:Switch.retained-cardinality"), (std::vector<std::string>{"Breaker _b_two", "Breaker _b_none"}))
      << out.text;
  // Checks the whole line for the object with two values, path included, since foci() drops the
  // severity, message and path.
  EXPECT_NE(out.text.find("  [sh:Violation] eq:Switch.retained-cardinality \u2014 Missing required property "
                          "(attribute). \u2014 Breaker _b_two .Switch.retained\n"),
            std::string::npos)
      << out.text;
  const ToolOutcome mrid = validate_inline_file(eq, R"({"rule": "ido:IdentifiedObject.mRID-cardinality", "limit": 100})");
  ASSERT_EQ(mrid.kind, ToolOutcome::Kind::Ok) << mrid.text;
  const std::vector<std::string> mrid_foci = foci(mrid, "ido:IdentifiedObject.mRID-cardinality");
  // Only the presence of the line segment is checked, so the test does not fix which other objects
  // of the file this rule reports.
  EXPECT_NE(std::find(mrid_foci.begin(), mrid_foci.end(), "ACLineSegment _l_two"), mrid_foci.end()) << mrid.text;
}

TEST(ValidateExactlyOne, SteadyStateSwitchOpenTwice) {
  // The same rule in a steady state file, where objects are described with rdf:about instead of
  // rdf:ID. Breaker _b has two distinct values for open; _c has one and must stay out of the
  // report.
  const std::string ssh = cim_file(ssh_profile, R"(
  <cim:Breaker rdf:about="#_b">
    <cim:Switch.open>true</cim:Switch.open>
    <cim:Switch.open>false</cim:Switch.open>
    <cim:Switch.locked>false</cim:Switch.locked>
  </cim:Breaker>
  <cim:Breaker rdf:about="#_c">
    <cim:Switch.open>false</cim:Switch.open>
    <cim:Switch.locked>false</cim:Switch.locked>
  </cim:Breaker>
)");
  const ToolOutcome out = validate_inline_file(ssh, R"({"rule": "ssh:Switch.open-cardinality"})");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  EXPECT_EQ(foci(out, "ssh:Switch.open-cardinality"), (std::vector<std::string>{"Breaker _b"})) << out.text;
}

// One object described in two files of a set with the same value: one value,
// no finding. (A literal written differently in two files is replaced by the
// later file's value when the set is merged, so it never makes two values.)
TEST(ValidateExactlyOne, SameValueInTwoFilesIsOneValue) {
  // The process id keeps test processes that run at the same time apart. Whatever an earlier
  // process with the same id left behind is removed before the directory is made.
  const fs::path dir = fs::temp_directory_path() / ("wren-exactly-one-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The stream is a temporary, so it is flushed and closed at the end of its statement, before the
  // path is returned and the file can be decoded.
  const auto write = [&](const char* name, const std::string& text) {
    std::ofstream(dir / name, std::ios::binary) << text;
    return (dir / name).string();
  };
  // The equipment file declares the breaker and both steady state files add inService to it. Three
  // files are needed because the repeated value must come from two different files, not from one
  // file that writes it twice.
  const std::vector<std::string> files = {
      write("a_EQ.xml", cim_file(eq_profile, R"(
  <cim:Breaker rdf:ID="_same"/>
)")),
      write("b_SSH.xml", cim_file(ssh_profile, R"(
  <cim:Breaker rdf:about="#_same"><cim:Equipment.inService>true</cim:Equipment.inService></cim:Breaker>
)")),
      write("c_SSH.xml", cim_file(ssh_profile, R"(
  <cim:Breaker rdf:about="#_same"><cim:Equipment.inService>true</cim:Equipment.inService></cim:Breaker>
)"))};
  std::vector<CachedValidation> runs;
  // Default-constructed, so it holds nothing of the three files; their content reaches the
  // validation through decode.
  const model::ModelIndex merged;
  // Captures the file list by reference, so the list has to outlive the validation call that may
  // run the decoding.
  const DecodeFiles decode = [&]() { return model::decode_files(files, schema::type_registry()); };
  const ToolOutcome out = validate_open_model_set(
      testing::validate_arguments(R"({"rule": "sshn456:Equipment.inService-eqshhCardinality"})"), runs, merged, decode,
      &testing::exact_id);
  // Removed once the validation has returned and before the assertions, because a failing ASSERT
  // leaves the test at once and would leave the directory behind.
  fs::remove_all(dir);
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  // The trailing " of " is part of the match: the headline must give zero findings out of some
  // count.
  EXPECT_TRUE(headline(out.text).starts_with("0 finding(s) of ")) << out.text;
}

TEST(ValidateCommon, IdentifierLengths) {
  // Exactly the longest name allowed. The object _fits uses it as it is, and _long adds one x to
  // reach 129.
  const std::string name128(128, 'n');
  // Each property is tested on both sides of its bound: name 129 and 128 characters, description
  // 257 and 256, short name 13 and 12. The EIC code has an exact length instead of an upper bound,
  // so _long has 15 characters and _fits the required 16.
  const std::string eq = cim_file(eq_profile,
                                 "  <cim:ACLineSegment rdf:ID=\"_long\">\n"
                                 "    <cim:IdentifiedObject.name>" + name128 + "x</cim:IdentifiedObject.name>\n"
                                 "    <cim:IdentifiedObject.description>" + std::string(257, 'd') +
                                 "</cim:IdentifiedObject.description>\n"
                                 "    <eu:IdentifiedObject.shortName>abcdefghijklm</eu:IdentifiedObject.shortName>\n"
                                 "    <eu:IdentifiedObject.energyIdentCodeEic>10X1001A1001A09</eu:IdentifiedObject.energyIdentCodeEic>\n"
                                 "  </cim:ACLineSegment>\n"
                                 "  <cim:ACLineSegment rdf:ID=\"_fits\">\n"
                                 "    <cim:IdentifiedObject.name>" + name128 + "</cim:IdentifiedObject.name>\n"
                                 "    <cim:IdentifiedObject.description>" + std::string(256, 'd') +
                                 "</cim:IdentifiedObject.description>\n"
                                 "    <eu:IdentifiedObject.shortName>abcdefghijkl</eu:IdentifiedObject.shortName>\n"
                                 "    <eu:IdentifiedObject.energyIdentCodeEic>10X1001A1001A094</eu:IdentifiedObject.energyIdentCodeEic>\n"
                                 "  </cim:ACLineSegment>\n");
  // A rule argument of just "io:" selects the keys that begin with it, so one call covers the four
  // length rules.
  const ToolOutcome out = validate_inline_file(eq, R"({"rule": "io:", "common": true})");
  ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
  // One finding for each of the four properties of _long. The exact count also proves that _fits,
  // whose values sit right at the bounds, gives none.
  EXPECT_TRUE(headline(out.text).starts_with("4 finding(s) of ")) << out.text;
  // Each expected line is searched for on its own, so the order of the findings in the report does
  // not matter.
  for (const char* line : {
           "  [sh:Violation] io:IdentifiedObject.description-stringLength \u2014 String length is greater than 256 "
           "characters. \u2014 ACLineSegment _long",
           "  [sh:Violation] io:IdentifiedObject.name-stringLength \u2014 String length is greater than 128 "
           "characters. \u2014 ACLineSegment _long",
           "  [sh:Violation] io:IdentifiedObject.energyIdentCodeEic-stringLength \u2014 String length is not 16 "
           "characters. \u2014 ACLineSegment _long",
           "  [sh:Violation] io:IdentifiedObject.shortName-stringLength \u2014 String length is greater than 12 "
           "characters. \u2014 ACLineSegment _long"}) {
    EXPECT_NE(out.text.find(line), std::string::npos) << line << "\n" << out.text;
  }
  // Without the common checks the lengths are not looked at.
  const ToolOutcome off = validate_inline_file(eq, R"({"rule": "io:"})");
  // The same file and the same rule argument must still give a normal outcome; only the number of
  // findings changes.
  ASSERT_EQ(off.kind, ToolOutcome::Kind::Ok) << off.text;
  EXPECT_TRUE(headline(off.text).starts_with("0 finding(s)")) << off.text;
}

// A terminal that writes its equipment reference twice is one terminal: the
// inverse-path counts of the terminal rules count distinct referrers, at
// both bounds.
TEST(ValidateInverseCounts, ATerminalWritingItsReferenceTwiceCountsOnce) {
  // References against distinct terminals: _bb_one has 2 from 1 terminal, _bb_two 2 from 2,
  // _br_two 3 from 2, and _br_one 2 from 1. Counting references would give the wrong answer three
  // times: _bb_one and _br_two would be reported, and _br_one would pass.
  const std::string eq = cim_file(eq_profile, R"(
  <cim:BusbarSection rdf:ID="_bb_one"/>
  <cim:Terminal rdf:ID="_t_bb">
    <cim:Terminal.ConductingEquipment rdf:resource="#_bb_one"/>
    <cim:Terminal.ConductingEquipment rdf:resource="#_bb_one"/>
  </cim:Terminal>
  <cim:BusbarSection rdf:ID="_bb_two"/>
  <cim:Terminal rdf:ID="_t_bb2a">
    <cim:Terminal.ConductingEquipment rdf:resource="#_bb_two"/>
  </cim:Terminal>
  <cim:Terminal rdf:ID="_t_bb2b">
    <cim:Terminal.ConductingEquipment rdf:resource="#_bb_two"/>
  </cim:Terminal>
  <cim:Breaker rdf:ID="_br_two"/>
  <cim:Terminal rdf:ID="_t_br1">
    <cim:Terminal.ConductingEquipment rdf:resource="#_br_two"/>
    <cim:Terminal.ConductingEquipment rdf:resource="#_br_two"/>
  </cim:Terminal>
  <cim:Terminal rdf:ID="_t_br2">
    <cim:Terminal.ConductingEquipment rdf:resource="#_br_two"/>
  </cim:Terminal>
  <cim:Breaker rdf:ID="_br_one"/>
  <cim:Terminal rdf:ID="_t_br_one">
    <cim:Terminal.ConductingEquipment rdf:resource="#_br_one"/>
    <cim:Terminal.ConductingEquipment rdf:resource="#_br_one"/>
  </cim:Terminal>
)");
  struct Case {
    // Used twice: as the rule argument of the call and as the key that foci() looks for in the
    // report.
    const char* key;
    // The complete list expected for the key, in report order; an object missing from it must not
    // be reported.
    std::vector<std::string> foci;
  };
  const Case cases[] = {
      // Upper bound of one: only the busbar with two distinct terminals.
      {"equ:Terminal.ConductingEquipmentBusbarSection-valueType", {"BusbarSection _bb_two"}},
      // Exactly two: the breaker whose single terminal repeats its reference
      // has one terminal, and the one with two terminals passes.
      {"equ:Switch-numberOfTerminals", {"Breaker _br_one"}},
  };
  for (const Case& c : cases) {
    // Names the rule in failure messages, which otherwise would not tell which pass of the loop
    // failed.
    SCOPED_TRACE(c.key);
    // The JSON is pieced together around the key without escaping, so a key added to the table
    // must not contain quotes or backslashes.
    const ToolOutcome out = validate_inline_file(eq, R"({"rule": ")" + std::string(c.key) + R"(", "limit": 100})");
    ASSERT_EQ(out.kind, ToolOutcome::Kind::Ok) << out.text;
    EXPECT_EQ(foci(out, c.key), c.foci) << out.text;
  }
}

}  // namespace
}  // namespace wren::mcp
