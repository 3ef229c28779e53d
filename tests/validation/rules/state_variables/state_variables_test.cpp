/*
 * Runs check_state_variables_rules over small models built in memory and compares the findings it
 * returns. Each test adds objects to a ModelBuilder, takes a ModelIndex out of it and hands that
 * index to the rules. The table test gives every model one converter and one TopologicalIsland, so
 * the missing-island finding cannot mix with the angle warnings. The other test leaves the island
 * out and puts several converters in one model, which also fixes the order of the findings.
 */
#include "validation/rules/families.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "rule_test_support.h"

namespace wren::validation {
namespace {

using testing::builder;
using testing::keyed;
using testing::lit;
using testing::ModelBuilder;
using testing::Prop;
using testing::ref;

using Lines = std::vector<std::string>;

// --- State variables ----------------------------------------------------------

TEST(StateVariablesRules, ConverterAngles) {
  struct Case {
    const char* mode;
    const char* alpha;
    const char* gamma;
    bool fires;
  };
  const Case cases[] = {
      {"CsOperatingModeKind.rectifier", "10", "50", false},
      {"CsOperatingModeKind.rectifier", "18", "50", false},
      {"CsOperatingModeKind.rectifier", "9.99", "18", true},
      {"CsOperatingModeKind.rectifier", "18.01", nullptr, true},
      {"CsOperatingModeKind.rectifier", " 12.5 ", "1", false},
      {"CsOperatingModeKind.rectifier", "abc", "1", false},
      {"CsOperatingModeKind.rectifier", nullptr, "1", false},
      {"CsOperatingModeKind.rectifier", "nan", "18", true},
      {"CsOperatingModeKind.rectifier", "inf", "18", true},
      {"CsOperatingModeKind.inverter", "50", "17", false},
      {"CsOperatingModeKind.inverter", "50", "20", false},
      {"CsOperatingModeKind.inverter", "12", "16.9", true},
      {"CsOperatingModeKind.inverter", "12", "20.1", true},
      {"CsOperatingModeKind.inverter", "12", "NaN", true},
      {"CsOperatingModeKind.inverter", "12", "-inf", true},
      {"CsOperatingModeKind.Inverter", "1", "1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + (c.alpha ? c.alpha : "-") + " " + (c.gamma ? c.gamma : "-"));
    std::vector<Prop> props = {{"CsConverter.operatingMode", {ref(c.mode)}}};
    if (c.alpha) props.push_back({"CsConverter.alpha", {lit(c.alpha)}});
    if (c.gamma) props.push_back({"CsConverter.gamma", {lit(c.gamma)}});
    ModelBuilder b = builder();
    b.add("CsConverter", "c", props).add("TopologicalIsland", "island");
    const model::ModelIndex m = b.take();
    const Findings out = check_state_variables_rules(m);
    if (!c.fires) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    if (std::string_view(c.mode).ends_with("inverter")) {
      EXPECT_EQ(out[0], (FindingTexts{"c", "svu:CsConverter.gamma-valueRangeTypical", "CsConverter", "CsConverter.gamma",
                                 "The gamma value is outside typical range (17-20 degrees) for an inverter.",
                                 "sh:Warning", "C:301:SV:CsConverter.gamma:valueRangeTypical", ""}));
    } else {
      EXPECT_EQ(out[0], (FindingTexts{"c", "svu:CsConverter.alpha-valueRangeTypical", "CsConverter", "CsConverter.alpha",
                                 "The alpha value is outside typical range (10-18 degrees) for a rectifier.",
                                 "sh:Warning", "C:301:SV:CsConverter.alpha:valueRangeTypical", ""}));
    }
  }
}

TEST(StateVariablesRules, ModeFormsLastValueAndIsland) {
  ModelBuilder b = builder();
  // Alpha 1 is below 10, so silence here shows that a mode given as a literal instead of a
  // reference is not accepted.
  b.add("CsConverter", "literal",
        {{"CsConverter.operatingMode", {lit("CsOperatingModeKind.rectifier")}}, {"CsConverter.alpha", {lit("1")}}});
  // Two mode references switch the check off even though they are equal.
  b.add("CsConverter", "list",
        {{"CsConverter.operatingMode",
          {ref("CsOperatingModeKind.rectifier"), ref("CsOperatingModeKind.rectifier")},
          true},
         {"CsConverter.alpha", {lit("1")}}});
  // The last of two alpha values is read.
  b.add("CsConverter", "twice",
        {{"CsConverter.operatingMode", {ref("CsOperatingModeKind.rectifier")}},
         {"CsConverter.alpha", {lit("12"), lit("30")}, true}});
  // Gamma 5 lies below 17. This converter is added after "twice" and is reported after it, with
  // the global finding last.
  b.add("CsConverter", "c2",
        {{"CsConverter.operatingMode", {ref("CsOperatingModeKind.inverter")}}, {"CsConverter.gamma", {lit("5")}}});
  const model::ModelIndex m = b.take();
  const Findings out = check_state_variables_rules(m);
  EXPECT_EQ(keyed(out),
            (Lines{"twice svu:CsConverter.alpha-valueRangeTypical", "c2 svu:CsConverter.gamma-valueRangeTypical",
                   "global sv456:TopologicalIsland-instance"}));
  EXPECT_EQ(out[2],
            (FindingTexts{"global", "sv456:TopologicalIsland-instance", "TopologicalIsland", "^rdf:type",
                     "No TopologicalIsland instantiated.", "sh:Violation", "C:456:SV:TopologicalIsland:instance", ""}));

  // A model with no objects at all still gets the island violation.
  const model::ModelIndex empty = builder().take();
  EXPECT_EQ(keyed(check_state_variables_rules(empty)), (Lines{"global sv456:TopologicalIsland-instance"}));
}

}  // namespace
}  // namespace wren::validation
