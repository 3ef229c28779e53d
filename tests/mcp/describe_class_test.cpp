/*
 * Checks class-name lookup against the schema's type registry and the text that the describe_class
 * tool returns. The name tests call the lookup functions directly and compare type keys or message
 * strings, while the tool tests pass JSON arguments through a session and compare the kind and
 * text of the outcome. Expected strings are tied to the registry's contents, such as the seven
 * values of WindingConnection, so a schema change can fail these tests although the tool's code is
 * unchanged.
 */
#include <string>

#include <gtest/gtest.h>

#include "mcp/class_names.h"
#include "mcp/tools.h"
#include "schema/vocabulary_source.h"
#include "tool_call_support.h"

namespace wren::mcp {
namespace {

const model::TypeRegistry& reg() { return schema::type_registry(); }

// Keeps the order of the matches, so a comparison checks which class comes first as well as which
// classes are found.
std::vector<std::string> keys(const std::vector<const model::ClassDef*>& classes) {
  std::vector<std::string> out;
  for (const auto* c : classes) out.emplace_back(c->type_key);
  return out;
}

TEST(ClassNames, Resolution) {
  using V = std::vector<std::string>;
  // A bare name matches in any letter case and can yield several classes, the unprefixed key
  // first. The prefix is case-sensitive: nc:powerSCHEDULE resolves, NC:PowerSchedule does not.
  // With cim: only the unprefixed class is left. A second colon, or nothing after the prefix,
  // gives an empty list.
  const std::pair<std::string, V> cases[] = {
      {"ACLineSegment", {"ACLineSegment", "nc:ACLineSegment"}},
      {"aclinesegment", {"ACLineSegment", "nc:ACLineSegment"}},
      {"cim:ACLINESEGMENT", {"ACLineSegment"}},
      {"nc:powerSCHEDULE", {"nc:PowerSchedule"}},
      {"NC:PowerSchedule", {}},
      {"PowerSchedule", {"nc:PowerSchedule"}},
      {"a:b:ACLineSegment", {}},
      {"nc:", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(keys(resolve_class_name(reg(), text)), want) << text;
}

TEST(ClassNames, Suggestions) {
  EXPECT_EQ(did_you_mean(reg(), "PowerSchedul"), "; did you mean nc:PowerSchedule, nc:PowerScheduleAction?");
  EXPECT_EQ(did_you_mean(reg(), "zzzqqq"), "");
  // An empty name after the prefix still gets suggestions. Eleven commas separate the twelve keys,
  // and the text must not repeat the input, or the search for "nc:" below would find it.
  const std::string all = did_you_mean(reg(), "nc:");
  // Twelve keys, CGMES (capitals) before any "nc:" key.
  EXPECT_EQ(std::count(all.begin(), all.end(), ','), 11);
  EXPECT_EQ(all.find("nc:"), std::string::npos);
  EXPECT_EQ(unknown_class_message(reg(), "zzzqqq"), "unknown class `zzzqqq`");
}

TEST(ClassNames, AttributeMatches) {
  // A wanted name with a dot must equal the whole property, so Switch.open does not match
  // SvSwitch.open although it is its tail. Without a dot, only the part after the property's dot
  // is compared, ignoring case but in full: NAME matches, nam does not.
  const struct {
    const char* property;
    const char* wanted;
    bool match;
  } cases[] = {
      {"Switch.open", "switch.OPEN", true}, {"SvSwitch.open", "Switch.open", false},
      {"SvSwitch.open", "open", true},      {"open", "open", true},
      {"IdentifiedObject.name", "NAME", true}, {"IdentifiedObject.name", "nam", false},
  };
  for (const auto& c : cases) EXPECT_EQ(attribute_matches(c.property, c.wanted), c.match) << c.property << " " << c.wanted;
}

// Opens a new session for each call, so no session state carries over from one lookup to the next.
ToolOutcome describe(const std::string& args) {
  Session s = new_session(".");
  return testing::call_tool_text(s, "describe_class", args);
}

TEST(DescribeClass, Texts) {
  EXPECT_EQ(describe("{}").text, "`class` is required");
  const ToolOutcome value = describe("{\"class\":\"WindingConnection.D\"}");
  EXPECT_EQ(value.text,
            "WindingConnection.D (CGMES): value of enumeration WindingConnection\n  Delta.\n  WindingConnection: "
            "Winding connection type.\n  written as "
            "rdf:resource=\"http://iec.ch/TC57/CIM100#WindingConnection.D\"\n");
  const ToolOutcome e = describe("{\"class\":\"WindingConnection\"}");
  // The escapes are the UTF-8 bytes of an em dash. The space after \x94 also ends the hex escape,
  // which would otherwise take in any hex digits that follow.
  EXPECT_EQ(e.text.substr(0, e.text.find('\n')),
            "WindingConnection (CGMES enumeration) \xE2\x80\x94 namespace http://iec.ch/TC57/CIM100#");
  EXPECT_NE(e.text.find("  values (7):\n    WindingConnection.D \xE2\x80\x94 Delta.\n"), std::string::npos);
  EXPECT_EQ(describe("{\"class\":\"aclinesegment.R\"}").text, describe("{\"class\":\"ACLineSegment.r\"}").text);
  // An inherited attribute is reported under the class that declares it. The 22 characters are the
  // 21 of the full name and the space after it.
  EXPECT_EQ(describe("{\"class\":\"ACLineSegment.name\"}").text.substr(0, 22), "IdentifiedObject.name ");
  // The bare class name resolves to two classes, so the error names both.
  const ToolOutcome none = describe("{\"class\":\"ACLineSegment.nosuch\"}");
  EXPECT_EQ(none.kind, ToolOutcome::Kind::Err);
  EXPECT_EQ(none.text,
            "ACLineSegment and nc:ACLineSegment has no attribute `nosuch`; describe_class `ACLineSegment` lists them");
  EXPECT_EQ(describe("{\"class\":\"Qzx.x\"}").text, "unknown class `Qzx`");
}

TEST(DescribeClass, ClassBlock) {
  const ToolOutcome root = describe("{\"class\":\"cim:IdentifiedObject\"}");
  ASSERT_EQ(root.kind, ToolOutcome::Kind::Ok);
  EXPECT_NE(root.text.find("\n  inherits: IdentifiedObject\n"), std::string::npos);
  EXPECT_NE(root.text.find(", \xE2\x80\xA6\n"), std::string::npos);  // more than 40 concrete subclasses
  EXPECT_NE(root.text.find("(CGMES, abstract)"), std::string::npos);
  EXPECT_EQ(root.text.back(), '\n');
  // Together with the check above, this pins exactly one newline at the end of the text.
  EXPECT_NE(root.text.substr(root.text.size() - 2), "\n\n");
  const ToolOutcome line = describe("{\"class\":\"cim:ACLineSegment\"}");
  EXPECT_NE(line.text.find("  inherits: IdentifiedObject \xE2\x86\x92 PowerSystemResource"), std::string::npos);
  EXPECT_NE(line.text.find("characters)\n"), std::string::npos);  // long descriptions are cut
  const std::string unused = describe("{\"class\":\"cim:ACLineSegment\",\"include_unused\":true}").text;
  EXPECT_EQ(unused.find("association end(s) no profile exchanges not shown"), std::string::npos);
  // The mark is demanded only if the default text says that association ends were left out;
  // otherwise include_unused has nothing to add.
  if (line.text.find("association end(s) no profile exchanges not shown") != std::string::npos) {
    EXPECT_NE(unused.find(" (not exchanged)"), std::string::npos);
  }
}

}  // namespace
}  // namespace wren::mcp
